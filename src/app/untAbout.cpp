/*
 * Builds the fixed-size About dialog from top to bottom: scaled logo, product caption and maker, a
 * grid of e-mail and web link labels, the maker's text, a read-only note and a default OK button.
 * Each link label keeps its full target as its tooltip. Clicking it hands that tooltip to the
 * desktop's URL handler through OpenHint, so the tooltip is the only place the link target is
 * kept.
 */
#include "untAbout.h"

#include "ClickLabel.h"
#include "MakerInfo.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QFont CaptionFont() {
    // Pixel size fixes the caption's height in pixels, unlike a point size, which scales with the
    // screen's DPI.
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(21);
    font.setBold(true);
    return font;
}

QLabel* CentredLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// A caption that shows a link target without its scheme, keeps the full target as its hint and
// can be reached and used from the keyboard.
ClickLabel* LinkLabel(const QString& caption, const QString& target, const char* name, QWidget* parent) {
    auto* label = new ClickLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    // The tooltip is the target OpenHint opens, so changing it changes where a click goes.
    label->setToolTip(target);
    label->setAccessibleName(caption);
    QFont font = label->font();
    font.setBold(true);
    font.setUnderline(true);
    label->setFont(font);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, Qt::blue);
    label->setPalette(colours);
    label->setCursor(Qt::PointingHandCursor);
    // StrongFocus lets both Tab and a click give the label focus.
    label->setFocusPolicy(Qt::StrongFocus);
    return label;
}

} // namespace

TfrmAbout::TfrmAbout(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About"));
    setFixedSize(354, 433);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* layout = new QVBoxLayout(this);
    QLabel* logo = CentredLabel({}, this);
    logo->setObjectName(QStringLiteral("imgLogo"));
    // Scaled to fit a 112-pixel square with its aspect ratio kept, e.g. a 224×160 logo shows at
    // 112×80.
    logo->setPixmap(MakerInfo::Logo().scaled(112, 112, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    logo->setAccessibleName(QStringLiteral("Logo"));
    layout->addWidget(logo);

    QLabel* caption = CentredLabel(QLatin1String(MakerInfo::ProductCaption), this);
    caption->setObjectName(QStringLiteral("lblCaption"));
    caption->setFont(CaptionFont());
    layout->addWidget(caption);
    QLabel* maker = CentredLabel(QLatin1String(MakerInfo::Name), this);
    maker->setObjectName(QStringLiteral("lblMaker"));
    layout->addWidget(maker);

    auto* links = new QGridLayout;
    auto* mailCaption = new QLabel(QStringLiteral("EMail : "), this);
    ClickLabel* mail = LinkLabel(QLatin1String(MakerInfo::EMail), MakerInfo::MailLink(), "Label5", this);
    // Ties each caption to its link label for focus and accessibility.
    mailCaption->setBuddy(mail);
    auto* webCaption = new QLabel(QStringLiteral("Web :"), this);
    ClickLabel* web = LinkLabel(QLatin1String(MakerInfo::WebSite), MakerInfo::WebLink(), "Label7", this);
    webCaption->setBuddy(web);
    links->addWidget(mailCaption, 0, 0, Qt::AlignRight);
    links->addWidget(mail, 0, 1, Qt::AlignLeft);
    links->addWidget(webCaption, 1, 0, Qt::AlignRight);
    links->addWidget(web, 1, 1, Qt::AlignLeft);
    layout->addLayout(links);
    // The lambdas capture the label pointers, which live as long as the dialog because the dialog
    // is their parent.
    connect(mail, &ClickLabel::clicked, this, [mail] { OpenHint(mail); });
    connect(web, &ClickLabel::clicked, this, [web] { OpenHint(web); });

    QLabel* about = CentredLabel(QLatin1String(MakerInfo::About), this);
    about->setObjectName(QStringLiteral("lblAboutMaker"));
    about->setWordWrap(true);
    layout->addWidget(about);

    auto* memo = new QPlainTextEdit(this);
    memo->setObjectName(QStringLiteral("Memo1"));
    memo->setPlainText(QStringLiteral("This software can detect Quil and Quil HID and Quil Plus dongles."));
    memo->setReadOnly(true);
    memo->setAccessibleName(QStringLiteral("About this software"));
    // Tab leaves the read-only note instead of being typed into it, so keyboard users reach OK.
    memo->setTabChangesFocus(true);
    // Stretch factor 1 gives the note all the spare height of the fixed-size window.
    layout->addWidget(memo, 1);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("Button1"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    // Focus starts on OK, so Enter closes the dialog at once.
    ok->setFocus();
}

void TfrmAbout::OpenHint(const ClickLabel* label) {
    // Nothing is shown when no mail program or browser can take the link.
    QDesktopServices::openUrl(QUrl(label->toolTip()));
}
