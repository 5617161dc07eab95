// Opening a document with the desktop's associated program, behind a seam that tests replace.
#pragma once

#include <QUrl>
#include <functional>

using DocumentOpener = std::function<bool(const QUrl&)>;

// Asks the desktop to open `url`; true if it could hand it on.
bool OpenDocument(const QUrl& url);
// Replaces the opener; an empty one brings back the desktop's. Returns the previous one.
DocumentOpener SetDocumentOpener(DocumentOpener opener);
