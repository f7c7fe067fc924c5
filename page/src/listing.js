// The open folder's listing, held compactly: a big folder lists some 50,000
// documents and the page keeps its listing for as long as the folder is
// open. Each folder keeps the names of its documents joined in one string
// ("/" never occurs in a name), so a document costs its name's characters,
// not a string object and a full path of its own. Full paths are made only
// when asked for.

const SEP = '/';
// The key of the top folder among the folders' paths: no path's folder part
// ("/a.md" has the folder part "") can be taken for it.
const TOP = null;

// The key of the folder part of path, which has its last "/" at cut.
const folderKey = (path, cut) => (cut < 0 ? TOP : path.slice(0, cut));

// True when name is one of the names joined in `joined`.
function holdsName(joined, name) {
  if (name === '' || name.includes(SEP)) return false;
  for (let at = joined.indexOf(name); at >= 0; at = joined.indexOf(name, at + 1)) {
    const end = at + name.length;
    if ((at === 0 || joined[at - 1] === SEP) && (end === joined.length || joined[end] === SEP)) return true;
  }
  return false;
}

export class Listing {
  /** From the relative document paths as the host lists them. */
  constructor(paths) {
    const list = Array.isArray(paths) ? paths : [];
    this.size = list.length;
    // Per folder, by id (0 is the folder itself): its path, its parent, its
    // subfolders' ids and its documents' names, joined once all are in.
    this.dirPaths = [''];
    this.parents = [-1];
    this.subdirs = [[]];
    this.names = [[]];
    this.ids = new Map([[TOP, 0]]);
    // The folder of each path, in listing order: what rebuilds the paths in that order.
    this.folderOf = new Uint32Array(list.length);
    // A listing holds each folder's documents close together, so most paths
    // cost one comparison with the previous folder and no lookup.
    let lastDir;
    let lastId = 0;
    for (let i = 0; i < list.length; i++) {
      const path = String(list[i]);
      const cut = path.lastIndexOf(SEP);
      const dir = folderKey(path, cut);
      if (dir !== lastDir) {
        lastDir = dir;
        lastId = this.ids.get(dir) ?? this.#folder(dir);
      }
      this.names[lastId].push(path.slice(cut + 1));
      this.folderOf[i] = lastId;
    }
    this.counts = new Uint32Array(this.names.length);
    this.names = this.names.map((n, id) => {
      this.counts[id] = n.length;
      return n.join(SEP);
    });
    this.parents = Int32Array.from(this.parents);
    this.paths = null;
  }

  // The id of folder dir, made with its missing ancestors.
  #folder(dir) {
    const up = folderKey(dir, dir.lastIndexOf(SEP));
    const parent = this.ids.get(up) ?? this.#folder(up);
    const id = this.dirPaths.length;
    this.ids.set(dir, id);
    this.dirPaths.push(dir);
    this.parents.push(parent);
    this.subdirs.push([]);
    this.names.push([]);
    this.subdirs[parent].push(id);
    return id;
  }

  /** The id of the folder at a relative path ('' is the top), or -1. */
  folderId(dir) {
    return this.ids.get(dir === '' ? TOP : dir) ?? -1;
  }

  /** A folder's path ('' for the top). */
  folderPath(id) {
    return this.dirPaths[id];
  }

  /** A folder's own name ('' for the top). */
  folderName(id) {
    const dir = this.dirPaths[id];
    return dir.slice(dir.lastIndexOf(SEP) + 1);
  }

  /** The ids of a folder's subfolders, in the order first listed. */
  subfolders(id) {
    return this.subdirs[id];
  }

  /** The names of a folder's documents, in listing order (a new array). */
  fileNames(id) {
    return this.counts[id] === 0 ? [] : this.names[id].split(SEP);
  }

  /** True when the listing holds the document at path. */
  has(path) {
    const p = String(path);
    const cut = p.lastIndexOf(SEP);
    const id = this.ids.get(folderKey(p, cut)) ?? -1;
    return id >= 0 && holdsName(this.names[id], p.slice(cut + 1));
  }

  /** Every path in listing order; made once, when first asked for. */
  all() {
    if (this.paths) return this.paths;
    const out = new Array(this.size);
    const pending = new Map();   // folder id -> [names, next]
    for (let i = 0; i < this.size; i++) {
      const id = this.folderOf[i];
      let at = pending.get(id);
      if (!at) pending.set(id, (at = { names: this.fileNames(id), next: 0 }));
      const name = at.names[at.next++];
      out[i] = id === 0 ? name : `${this.dirPaths[id]}${SEP}${name}`;
    }
    this.paths = out;
    return out;
  }
}
