// placeholder: page shell fills it in
export function setSidebar() {}
export function closeFlyout() {}
export async function pickFolder() { return null; }
export async function pickFile() { return null; }
export function initSidebarState() {}
export function initSidebarToggle() {}
export function initRail() {}
export function initOpenMenu() {}
export function initOutsidePress() {}
