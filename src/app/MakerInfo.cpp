/*
 * Builds the maker's mail and web links from the constant texts, and loads the logo from the
 * built-in pictures.
 */
#include "MakerInfo.h"

#include "Resources.h"

namespace MakerInfo {

QString MailLink() {
    return QStringLiteral("mailto:") + QLatin1String(EMail);
}

QString WebLink() {
    return QStringLiteral("https://") + QLatin1String(WebSite);
}

QPixmap Logo() {
    return ResourcePicture("logo.png");
}

} // namespace MakerInfo
