// ORVLIB_FIL: file operations that insist on success, and the atomic write
// every rewritten file of the program goes through.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Deletes a file, telling the operator about each failed attempt. Names may
// carry path tokens ($DATAPATH ...).
bool ForceDeleteFile(const QString &name);

// Copies a file; a source compressed in the SZDD format of the expand tool is
// written expanded, any other file byte for byte.
bool CopyFileExpanded(const QString &source, const QString &destination);

// Expands SZDD data; false when `data` is not SZDD or is damaged.
bool ExpandSzdd(const QByteArray &data, QByteArray &out);

// Writes the whole file to a temporary file beside it and renames it over the
// old one, so a crash or a full disk never leaves a half-written file.
bool WriteFileAtomic(const QString &fileName, const QByteArray &data, QString *error = nullptr);
// The same for a folder others may write to (the MES exchange share): a link
// lying where the file goes is replaced by the file, never written through.
// The file is readable by all (rw-r--r--).
bool WriteFileAtomicNoFollow(const QString &fileName, const QByteArray &data, QString *error = nullptr);

// The modal notice of the input dialog; until the user interface library sets
// it, notices go to the library's message box.
using TNoticeHandler = std::function<void(const QString &caption, const QString &text)>;
void SetNoticeHandler(TNoticeHandler handler);
void ShowFileNotice(const QString &text);  // caption "Hinweis"; also logged as "DLG"
