// The open folder's listing, held compactly: a big folder lists some 50,000
// documents and the page keeps its listing for as long as the folder is
// open. The names of all documents are joined in one string, grouped by
// folder ("/" never occurs in a name), and everything else is numbers in
// typed arrays, so a document costs its name's characters and a few bytes,
// not a string object and a full path of its own. Full paths are made only
// when asked for. What is kept is made after the answer has been read
// through, so it does not sit among the answer's strings and keep their
// memory from being given back.

const SEP = '/';
// The key of the top folder among the folders' paths: no path's folder part
// ("/a.md" has the folder part "") can be taken for it.
const TOP = null;

// A string with characters of its own. A slice of a path shares the path's
// characters: kept, it would keep that path, and the thousands kept so would
// pin the pages holding all the answer's paths, long after those are gone.
const own = (s) => (s.length < 2 ? s : JSON.parse(JSON.stringify(s)));

// The key of the folder part of path, which has its last "/" at cut.
const folderKey = (path, cut) => (cut < 0 ? TOP : path.slice(0, cut));

// Where each group's members start in a list grouped by group, from each
// member's group: the start of group g is starts[g], its end starts[g + 1].
function groupStarts(groupOf, groups, count = groupOf.length) {
  const starts = new Uint32Array(groups + 1);
  for (let i = 0; i < count; i++) starts[groupOf[i] + 1]++;
  for (let g = 0; g < groups; g++) starts[g + 1] += starts[g];
  return starts;
}

export class Listing {
  /** From the relative document paths as the host lists them. */
  constructor(paths) {
    const list = Array.isArray(paths) ? paths : [];
    const n = list.length;
    this.size = n;

    // The folder of each path. A listing holds each folder's documents close
    // together, so most paths cost one comparison with the previous folder.
    const ids = new Map([[TOP, 0]]);
    const dirs = [''];
    const parents = [-1];
    const folder = (dir) => {
      const up = folderKey(dir, dir.lastIndexOf(SEP));
      const parent = ids.get(up) ?? folder(up);
      ids.set(dir, dirs.length);
      dirs.push(dir);
      parents.push(parent);
      return dirs.length - 1;
    };
    const folderOf = new Uint32Array(n);
    let lastDir = TOP;
    let lastCut = -1;
    let lastId = 0;
    for (let i = 0; i < n; i++) {
      const path = String(list[i]);
      const cut = path.lastIndexOf(SEP);
      if (cut !== lastCut || (cut >= 0 && !path.startsWith(lastDir))) {
        lastDir = folderKey(path, cut);
        lastCut = cut;
        lastId = ids.get(lastDir) ?? folder(lastDir);
      }
      folderOf[i] = lastId;
    }
    const count = dirs.length;

    // The names grouped by folder, in listing order within each folder.
    const nameStarts = groupStarts(folderOf, count);
    const next = nameStarts.slice(0, count);
    const names = new Array(n);
    for (let i = 0; i < n; i++) {
      const path = String(list[i]);
      names[next[folderOf[i]]++] = path.slice(path.lastIndexOf(SEP) + 1);
    }
    // Each folder's names start at textStarts[id] and end one before textStarts[id + 1].
    const textStarts = new Uint32Array(count + 1);
    for (let id = 0, k = 0, at = 0; id < count; id++) {
      textStarts[id] = at;
      for (; k < nameStarts[id + 1]; k++) at += names[k].length + 1;
      textStarts[id + 1] = at;
    }
    this.text = n === 1 ? own(names[0]) : names.join(SEP);
    this.nameStarts = nameStarts;
    this.textStarts = textStarts;
    this.folderOf = folderOf;
    this.parents = Int32Array.from(parents);
    // Subfolders by parent, in the order first listed.
    const kids = Int32Array.from(parents.slice(1));
    this.kidStarts = groupStarts(kids, count);
    this.kids = new Uint32Array(Math.max(0, count - 1));
    const nextKid = this.kidStarts.slice(0, count);
    for (let id = 1; id < count; id++) this.kids[nextKid[parents[id]]++] = id;
    this.dirPaths = dirs.map(own);
    this.ids = new Map(this.dirPaths.map((dir, id) => [id === 0 ? TOP : dir, id]));
    this.paths = null;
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
    return Array.from(this.kids.subarray(this.kidStarts[id], this.kidStarts[id + 1]));
  }

  /** The names of a folder's documents, in listing order (a new array). */
  fileNames(id) {
    if (this.nameStarts[id] === this.nameStarts[id + 1]) return [];
    return this.text.slice(this.textStarts[id], this.textStarts[id + 1] - 1).split(SEP);
  }

  /** True when the listing holds the document at path. */
  has(path) {
    const p = String(path);
    const cut = p.lastIndexOf(SEP);
    const id = this.ids.get(folderKey(p, cut)) ?? -1;
    if (id < 0 || this.nameStarts[id] === this.nameStarts[id + 1]) return false;
    const name = p.slice(cut + 1);
    if (name === '') return false;
    const { text } = this;
    const from = this.textStarts[id];
    const end = this.textStarts[id + 1] - 1;
    for (let at = text.indexOf(name, from); at >= 0 && at + name.length <= end; at = text.indexOf(name, at + 1)) {
      if ((at === from || text[at - 1] === SEP) && (at + name.length === end || text[at + name.length] === SEP)) {
        return true;
      }
    }
    return false;
  }

  /** Every path in listing order; made once, when first asked for. */
  all() {
    if (this.paths) return this.paths;
    const names = this.size ? this.text.split(SEP) : [];
    const next = this.nameStarts.slice(0, this.dirPaths.length);
    const out = new Array(this.size);
    for (let i = 0; i < this.size; i++) {
      const id = this.folderOf[i];
      const name = names[next[id]++];
      out[i] = id === 0 ? name : `${this.dirPaths[id]}${SEP}${name}`;
    }
    this.paths = out;
    return out;
  }
}
