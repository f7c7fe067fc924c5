// The host protocol: the bridge the window places in the page, and one
// wrapper per host command. No other module names a command.
const bridge = globalThis.__VESK__ ?? null;
const invoke = typeof bridge?.invoke === 'function' ? bridge.invoke : null;
const dialogApi = bridge?.dialog ?? null;
const eventApi = bridge?.event ?? null;

/** True inside the Vesk window (the bridge is present). */
export const hasBridge = !!bridge;
/** True when host commands can be called. */
export const canInvoke = !!invoke;
/** True when the bridge offers the page-side open dialog. */
export const hasDialog = typeof dialogApi?.open === 'function';

/** The platform's path separator: "/" or "\"; without word from the host, "\". */
export const sep = bridge?.sep === '/' ? '/' : '\\';

const invokeWith = typeof bridge?.invokeWith === 'function' ? bridge.invokeWith : null;

/** True when the window can post File objects to the host (WebView2), which then names their paths. */
export const canPostFiles = !!invokeWith;

// Without the bridge every call fails into its caller's own failure handling.
// objects: File objects posted beside the call, where the bridge can.
function call(cmd, args, objects) {
  if (!invoke || (objects && !invokeWith)) return Promise.reject(new Error('no host bridge'));
  try {
    return Promise.resolve(objects ? invokeWith(cmd, args, objects) : invoke(cmd, args));
  } catch (e) {
    return Promise.reject(e);
  }
}

/**
 * Relative document paths of every .md under folder, and the folders that
 * could not be read and were left out: {paths, skipped}.
 */
export const listFiles = (folder) => call('list_md_files', { folder, withSkipped: true });

/**
 * Search hits {path, line, snippet} for query under folder, with the folders
 * left out and the documents too large to search: {hits, skipped, tooLarge}.
 */
/**
 * Searches folder. With stream (a number) the host also tells the hits as they
 * become certain, in 'search-hits' events {stream, names, contents}, before it answers.
 */
export const searchFiles = (folder, query, stream) =>
  call('search_md_files', stream == null ? { folder, query, withSkipped: true } : { folder, query, withSkipped: true, stream });

/** The text of one document of folder. */
export const readFile = (folder, path) => call('read_md_file', { folder, path });

/**
 * Overwrites one existing document of folder with content. With expect (a
 * version, or null for "no check") the host refuses a file changed since and
 * answers the new version.
 */
export const writeFile = (folder, path, content, expect) => call('write_md_file',
  expect === undefined ? { folder, path, content } : { folder, path, content, expect });

/** The message prefix of a save refused because another program changed the file. */
export const CHANGED_ELSEWHERE = '文件已被别的程序修改：';

/** A short token that changes whenever the document's bytes change. */
export const fileVersion = (folder, path) => call('md_file_version', { folder, path });

/** Watches the open document (path null: stop); answers its version now. */
export const watchFile = (folder, path) => call('watch_md_file', { folder, path });

/** Watches the open folder's tree (folder null: stop). */
export const watchFolder = (folder) => call('watch_folder', { folder });

/**
 * Keeps unsaved text in the host's private draft store. A long text may go in
 * pieces: {piece: 0, 1, ..., more} with more true but for the last; the host
 * writes the draft with the last piece.
 */
export const saveDraft = (folder, path, content, version, pieces) =>
  call('save_draft', pieces ? { folder, path, content, version, piece: pieces.piece, more: pieces.more } : { folder, path, content, version });

/** Every stored draft: [{folder, path, content, version, savedAt}]. */
export const takeDrafts = () => call('take_drafts');

export const dropDraft = (folder, path) => call('drop_draft', { folder, path });

/** Calls handler with the payload of each host event of that name. */
export function onHostEvent(name, handler) {
  if (typeof eventApi?.listen !== 'function') return;
  Promise.resolve(eventApi.listen(name, (e) => handler(e?.payload))).catch(() => {});
}

/**
 * Calls handler({paths, x, y}) when local files are dropped on the page from
 * another program and the window names their paths (x, y: the drop point).
 */
export const onFilesDropped = (handler) => onHostEvent('files-dropped', handler);

/**
 * The local path of each File dropped on the page, as the window names it
 * (canPostFiles): an array in the files' order, null where there is none
 * (a file from a web page, a share, a folder).
 */
export const droppedFilePaths = (files) => call('dropped_file_paths', {}, [...files]);

/** A new, empty document of folder; answers its relative path (".md" added when missing). */
export const createFile = (folder, path) => call('create_md_file', { folder, path });

/** Renames a document of folder, never over another; answers the new relative path. */
export const renameFile = (folder, from, to) => call('rename_md_file', { folder, from, to });

/** Moves a document of folder to the desktop's trash. */
export const trashFile = (folder, path) => call('trash_md_file', { folder, path });

/** Tells the host which folder's pictures the page may show; answers the token of their addresses. */
export const setOpenFolder = (folder) => call('set_open_folder', { folder });

/**
 * Writes a picture into assets/ beside the document doc of folder under
 * name ("-1", "-2" … added when taken); from {data} (base64) or {source} (a
 * dropped file's path: one inside the folder is linked, not copied).
 * Answers the picture's path relative to the document's folder.
 */
export const savePicture = (folder, doc, name, from) => call('save_picture', { folder, doc, name, ...from });

/**
 * After a rename or move from -> to in folder: the documents whose relative
 * links it broke, [{path, version, links}] (links: how many in each).
 */
export const findLinks = (folder, from, to) => call('find_md_links', { folder, from, to });

/**
 * Mends those links in documents ([{path, version}]), each saved only while
 * it still has that version: {updated: [{path, version, links}], changed:
 * [path], failed: [{path, error}]}.
 */
export const updateLinks = (folder, from, to, documents) => call('update_md_links', { folder, from, to, documents });

/** The edits [{from, to, insert}] that mend the links of text, the document at path, after from -> to. */
export const relinkText = (folder, from, to, path, text) => call('relink_md_text', { folder, from, to, path, text });

/** Registers Vesk for .md files; answers the executable's path. */
export const registerAssociation = () => call('register_md_association', {});

/** Paints the window's title bar; bg and fg are COLORREF numbers. */
export const setCaptionColor = (bg, fg) => call('set_caption_color', { bg, fg });

/** The file the program was started with (once), or null. */
export const takeStartupFile = () => call('take_startup_file');

/**
 * Tells the host's close guard whether edits are unsaved, and of which
 * document ({folder, path}), whose draft a discarding close drops. Fire and forget.
 */
export function setDirty(dirty, doc = null) {
  const args = dirty && doc?.folder && doc?.path ? { dirty, folder: doc.folder, path: doc.path } : { dirty };
  call('set_dirty', args).catch(() => {});
}

/** Hands a web address to the system browser. Fire and forget. */
export function openUrl(url) {
  call('plugin_open_url', { url }).catch(() => {});
}

/**
 * The native open dialog: the bridge's own when offered, else the command.
 * Rejections carry `viaDialog` so callers can say which path failed.
 */
export async function openDialog(options) {
  if (hasDialog) {
    try {
      return await dialogApi.open(options);
    } catch (e) {
      throw { viaDialog: true, error: e };
    }
  }
  try {
    return await call('plugin_dialog_open', { options });
  } catch (e) {
    throw { viaDialog: false, error: e };
  }
}

/** Calls handler with each path handed over by a second launch. */
export function onOpenFile(handler) {
  if (typeof eventApi?.listen !== 'function') return;
  Promise.resolve(eventApi.listen('open-md-file', (e) => handler(e?.payload))).catch(() => {});
}

/**
 * The native save dialog: {title, folder, name, filters}; answers the chosen
 * absolute path, or null when the user cancels. The host lets an export
 * write where this dialog chose, even outside the open folder.
 */
export const saveDialog = (options) => call('plugin_dialog_save', { options });

/**
 * Writes a standalone HTML file at target (absolute): inside the open folder,
 * or where the save dialog chose. replace: an existing file may be replaced.
 * Answers the path written.
 */
export const exportHtml = (folder, target, content, replace) => call('export_html', { folder, target, content, replace });

/** Prints the page as it stands into a PDF file at target, under export_html's rules. */
export const exportPdf = (folder, target, replace) => call('export_pdf', { folder, target, replace });

/** The engine's print dialog for the page as it stands; answers true when it printed. */
export const printDocument = () => call('print_document', {});
