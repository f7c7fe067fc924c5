// Page state record, constants and guarded local storage. (placeholder: page core fills it in)
export const state = { folder: null, file: null, treePaths: null, expanded: new Map(), mode: 'preview', dirty: false, sidebar: 'open' };
