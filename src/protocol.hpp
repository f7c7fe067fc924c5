// The names on the command channel, written once: the dispatcher registers
// these, the bridge scripts and the tests use them, and a test holds the
// page's own list (page/src/host.js) to the same names.
#pragma once

#include <array>
#include <string_view>

namespace vesk::protocol {

// Commands the page calls.
inline constexpr std::string_view kListMdFiles = "list_md_files";
inline constexpr std::string_view kSearchMdFiles = "search_md_files";
inline constexpr std::string_view kReadMdFile = "read_md_file";
inline constexpr std::string_view kWriteMdFile = "write_md_file";
inline constexpr std::string_view kMdFileVersion = "md_file_version";
inline constexpr std::string_view kCreateMdFile = "create_md_file";
inline constexpr std::string_view kRenameMdFile = "rename_md_file";
inline constexpr std::string_view kTrashMdFile = "trash_md_file";
inline constexpr std::string_view kSetOpenFolder = "set_open_folder";
inline constexpr std::string_view kSavePicture = "save_picture";
inline constexpr std::string_view kDroppedFilePaths = "dropped_file_paths";
inline constexpr std::string_view kFindMdLinks = "find_md_links";
inline constexpr std::string_view kUpdateMdLinks = "update_md_links";
inline constexpr std::string_view kRelinkMdText = "relink_md_text";
inline constexpr std::string_view kRegisterMdAssociation = "register_md_association";
inline constexpr std::string_view kWatchMdFile = "watch_md_file";
inline constexpr std::string_view kWatchFolder = "watch_folder";
inline constexpr std::string_view kSaveDraft = "save_draft";
inline constexpr std::string_view kTakeDrafts = "take_drafts";
inline constexpr std::string_view kDropDraft = "drop_draft";
inline constexpr std::string_view kTakeStartupFile = "take_startup_file";
inline constexpr std::string_view kSetDirty = "set_dirty";
inline constexpr std::string_view kSetCaptionColor = "set_caption_color";
inline constexpr std::string_view kExportHtml = "export_html";
inline constexpr std::string_view kExportPdf = "export_pdf";
inline constexpr std::string_view kPrintDocument = "print_document";
// Shell facilities the page may reach beyond the program's own commands.
inline constexpr std::string_view kOpenDialog = "plugin_dialog_open";
inline constexpr std::string_view kOpenUrl = "plugin_open_url";
inline constexpr std::string_view kSaveDialog = "plugin_dialog_save";

inline constexpr std::array kCommands = {
    kListMdFiles,     kSearchMdFiles, kReadMdFile,      kWriteMdFile,      kMdFileVersion,
    kCreateMdFile,    kRenameMdFile,  kTrashMdFile,     kSetOpenFolder,    kRegisterMdAssociation,
    kWatchMdFile,     kWatchFolder,   kSaveDraft,       kTakeDrafts,       kDropDraft,
    kTakeStartupFile, kSetDirty,      kSetCaptionColor, kOpenDialog,       kOpenUrl,
    kSavePicture,     kFindMdLinks,   kUpdateMdLinks,   kRelinkMdText,     kExportHtml,
    kExportPdf,       kPrintDocument, kSaveDialog,      kDroppedFilePaths,
};

// Events the host sends the page.
inline constexpr std::string_view kOpenMdFileEvent = "open-md-file";
inline constexpr std::string_view kMdFileChangedEvent = "md-file-changed";
inline constexpr std::string_view kFolderChangedEvent = "folder-changed";
// Local files dropped on the page from another program (GTK shell only:
// WebView2 gives the page the files themselves, and the page asks
// dropped_file_paths for their paths): {paths, x, y}.
inline constexpr std::string_view kFilesDroppedEvent = "files-dropped";
inline constexpr std::string_view kSearchHitsEvent = "search-hits";

inline constexpr std::array kEvents = {kOpenMdFileEvent, kMdFileChangedEvent, kFolderChangedEvent, kFilesDroppedEvent,
                                       kSearchHitsEvent};

// Answers to requests that are not a command call at all. The page's
// channel has shown these texts from the start; keep them.
inline constexpr std::string_view kRequestNotText = "request is not a string";
inline constexpr std::string_view kRequestNotCall = "request is not a command call";
// The answer of a search that a newer search of the same page replaced; the
// page has stopped waiting for it by then.
inline constexpr std::string_view kSearchReplaced = "搜索已被新的搜索取代";

}  // namespace vesk::protocol
