// placeholder: page shell fills it in
export function initSkins() {}
export function initSettingsButton() {}
export function initAssocButton() {}
export function writeSelfCheck() {}
