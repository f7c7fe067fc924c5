// placeholder: page shell fills it in
export function el() {}
export function winish(p) { return p; }
export function showTreeMsg() {}
export function renderTree() {}
export function renderRecent() {}
export function pushRecent() {}
