// The page script with the core's inner operations reachable for timing.
import '../../page/src/main.js';
import { renderPreview } from '../../page/src/render.js';
import { autoGrowEditor, setMode, updateStatus, markDirty } from '../../page/src/editor.js';
import {
  buildEditMap, syncPreviewToEdit, syncEditToPreview, invalidatePreviewAnchors, getPreviewAnchors,
} from '../../page/src/scrollsync.js';

window.__bench = {
  renderPreview, autoGrowEditor, setMode, updateStatus, markDirty, buildEditMap, syncPreviewToEdit, syncEditToPreview,
  invalidatePreviewAnchors, getPreviewAnchors,
};
