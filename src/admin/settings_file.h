// Writing the settings files from the settings page: each file's new text is
// built in memory from its current text and the page's edits, then put in
// place in one step, so a reader (OBTIENEVALOR on any worker) sees either
// the old file or the new one, never half a save. Lines the page does not
// edit (comments, other sections, keys it does not know) stay byte for byte.
//
// A page carries the content hash of the files it was rendered from; a save
// whose files changed since then is refused, so an edit made meanwhile (by
// hand or from another browser) is not overwritten unseen.
//
// Threads: pure functions plus file writes; any thread. Two writers of the
// same file at once both succeed and the later rename wins; the console
// serves one request at a time, so it never races itself.
#ifndef KELMAR_ADMIN_SETTINGS_FILE_H_
#define KELMAR_ADMIN_SETTINGS_FILE_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace kelmar {

// One key to write: [`section`] `key` = `value` (code page 1252 bytes).
struct IniEdit {
  std::string section;
  std::string key;
  std::string value;
};

// `text` with every edit applied in order, under the writing rules of
// platform/ini.h (first matching key replaced in place, a missing key added
// at the end of its section, a missing section added at the end).
std::string ApplyIniEdits(std::string_view text,
                          const std::vector<IniEdit>& edits);

// Replaces `path` with `data` in one step: a temporary file in the same
// folder is written, flushed to disk (fsync) and renamed over `path`, then
// the folder is flushed. The file's permission bits are kept (it holds
// passwords); a new file gets 0600. On failure `path` is untouched, the
// temporary file is removed and the message says what failed.
Status ReplaceFileAtomically(const std::string& path, std::string_view data);

// The whole file, or empty text when it does not exist. Other read errors
// fail.
Status ReadFileOrEmpty(const std::string& path, std::string* data);

// The SHA-256 of `text` in lowercase hex (64 characters).
std::string ContentHash(std::string_view text);

// The hash a page carries for a set of files: ContentHash of their texts,
// each preceded by its length, so moving bytes between files shows too.
std::string FilesHash(const std::vector<std::string>& texts);

}  // namespace kelmar

#endif  // KELMAR_ADMIN_SETTINGS_FILE_H_
