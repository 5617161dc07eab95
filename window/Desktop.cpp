/*
 * Keeps one replaceable opener in a function-local static; OpenDocument calls a copy of it if set,
 * else hands the URL to QDesktopServices.
 */
#include "Desktop.h"

#include <QDesktopServices>

namespace {

DocumentOpener& CurrentOpener()
{
    static DocumentOpener opener;
    return opener;
}

}  // namespace

bool OpenDocument(const QUrl& url)
{
    const DocumentOpener opener = CurrentOpener();
    return opener ? opener(url) : QDesktopServices::openUrl(url);
}

DocumentOpener SetDocumentOpener(DocumentOpener opener)
{
    DocumentOpener previous = std::move(CurrentOpener());
    CurrentOpener() = std::move(opener);
    return previous;
}
