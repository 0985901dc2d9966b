#include "Resources.h"

// The resources live in a static library; calling their initialiser keeps them linked in.
static void InitResources() {
    Q_INIT_RESOURCE(resources);
}

QPixmap ResourcePicture(const char* name) {
    static const bool initialised = (InitResources(), true);
    (void)initialised;
    return QPixmap(QStringLiteral(":/") + QLatin1String(name));
}
