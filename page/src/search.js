// placeholder: page shell fills it in
export function clearSearchBox() {}
export function initSearch() {}
