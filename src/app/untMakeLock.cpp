/*
 * Builds the dongle manager's main window and carries it from construction to shutdown. The
 * constructor lays out the window: a top panel (model choice, HID list, busy indicator, picture
 * buttons), a command column, a column of read-only dongle fields and a two-panel status bar. It
 * then sizes the window to the screen and hooks device plug events and an application-wide event
 * filter. FormCreate then restores the saved check box and model and creates the dongle facades
 * between a Stop and a Start of detection. Keys reach FormKeyDown through the filter, ahead of the
 * focused control. Quit, closing the window and Escape all end in EndProgram, which stops the
 * device thread's work without waiting and emits Terminated.
 */
#include "untMakeLock.h"

#include "ClickLabel.h"
#include "MakerInfo.h"
#include "MaxLengthMemo.h"
#include "Resources.h"
#include "device/DeviceWatch.h"
#include "untAbout.h"
#include "untInputPassword.h"
#include "untLockManager.h"
#include "untLockManagerHID.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Sizes in pixels of the fixed parts: the top panel's height, the command column's width, the
// field widths, the HID list's width and the first status panel's least width. DataLength is
// handed to the Data memo's constructor.
constexpr int TopPanelHeight = 113;
constexpr int CommandPanelWidth = 195;
constexpr int DataLength = 150;
constexpr int WideFieldWidth = 358;
constexpr int NumberFieldWidth = 82;
constexpr int DongleListWidth = 132;
constexpr int StatusPanelWidth = 150;
// The client size the window opens with when the screen has room; FitToScreen only ever shrinks
// it, never grows it.
constexpr int DesignWidth = 778;
constexpr int DesignHeight = 578;
// The smallest window of the desktop the program comes from (783 x 580) counted its frame; this
// is its client area.
constexpr int SmallestWidth = 775;
constexpr int SmallestHeight = 550;
// Taken off the screen's available area before the window's sizes are bounded; FitToScreen shows a
// worked trace.
const QSize FrameAllowance(8, 38);

// Windows colour values are 0x00BBGGRR.
const QColor FieldColour(0x40, 0x00, 0x40); // 4194368
const QColor BusyColour(0xAA, 0x00, 0x00);  // 170
const QColor TopPanelColour(0xF1, 0xEC, 0xF4);

// Appended after a blank line to every tooltip set through SetHint.
const QString HelpLine = QStringLiteral("Press F1 for more help.");
const QString UnsavedQuestion = QStringLiteral("You did not save data. Do you want to exit now?");
const QString ExitQuestion = QStringLiteral("Do you want to exit?");
// The status bar's tooltip while SetStatusHint(true) holds, which BuildStatusBar switches on at
// start.
const QString StatusHint =
    QStringLiteral("USB dongle is not detected. Enable \"Connect to dongle automatically\" or "
                   "check the dongle that to be connected to port correctly or check dongle "
                   "driver.");

// The window's hints: the hint's lines, then the help line.
void SetHint(QWidget* widget, const QStringList& lines) {
    // Example: {"F8 Key", "", "Use this part..."} gives "F8 Key", an empty line, the text, an
    // empty line, then the help line. An empty list would give two bare line breaks and the help
    // line, which is why the command buttons skip empty hints.
    widget->setToolTip(lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n") + HelpLine);
}

// Constructs Widget with the forwarded arguments followed by the parent, so Make<QLabel>("Label6",
// panel, text) calls QLabel(text, panel). The parent owns the widget, and the object name lets the
// control be found with findChild.
template <typename Widget, typename... Args> Widget* Make(const char* name, QWidget* parent, Args&&... args) {
    auto* widget = new Widget(std::forward<Args>(args)..., parent);
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QFont Bold(QFont font) {
    font.setBold(true);
    return font;
}

// Disabled controls keep the style's grey, unless `alsoDisabled`.
void SetTextColour(QWidget* widget, const QColor& colour, bool alsoDisabled = false) {
    // Both WindowText and ButtonText are set, so the same call colours labels, check boxes and
    // push buttons alike.
    QPalette colours = widget->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        if (group == QPalette::Disabled && !alsoDisabled)
            continue;
        colours.setColor(group, QPalette::WindowText, colour);
        colours.setColor(group, QPalette::ButtonText, colour);
    }
    widget->setPalette(colours);
}

QFont Plain(QFont font) {
    font.setBold(false);
    return font;
}

// Content fields: no border, bold yellow on dark purple, also while disabled.
void StyleContentField(QWidget* field) {
    // Base and Text are set in the Disabled group too, so ediEXECounter, which is disabled from
    // the start, still shows yellow on dark purple instead of the style's grey.
    QPalette colours = field->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        colours.setColor(group, QPalette::Base, FieldColour);
        colours.setColor(group, QPalette::Text, Qt::yellow);
    }
    field->setPalette(colours);
    field->setFont(Bold(field->font()));
}

// Draws its dark field background only while it has a text, so that it can share its place with
// a black label on the window's background.
class VersionBadge final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // The fill is painted before the base class draws the text, so the text stays on top. With
    // empty text nothing is filled, and lblVersion, placed in the same grid cell, shows through.
    void paintEvent(QPaintEvent* event) override {
        if (!text().isEmpty())
            QPainter(this).fillRect(rect(), FieldColour);
        QLabel::paintEvent(event);
    }
};

} // namespace

// Members initialise in declaration order. FGate comes before the gated services that take it, and
// FDevice comes before FUi and IdThreadComponent1, which both hold a reference to it. The device
// thread's body is IdThreadComponent1Run, bound here to this window.
TfrmMakeLock::TfrmMakeLock(const Timing& timing, Beeper& beeper, const DongleServices& services,
                           const QString& settingsPath, QWidget* parent)
    : QMainWindow(parent), FTiming(timing), FBeeper(beeper), FSettings(settingsPath),
      FHidServices(services.Hid, FGate), FLegacyPort(services.Legacy, FGate), FRandom(services.Random),
      FDevice(std::make_unique<DeviceThread>([this] { IdThreadComponent1Run(); })),
      FUi(std::make_unique<UiBridge>(*this, *FDevice)), IdThreadComponent1(*FDevice) {
    setObjectName(QStringLiteral("frmMakeLock"));
    setWindowTitle(QLatin1String(MakerInfo::ProductCaption));

    auto* client = new QWidget;
    auto* grid = new QGridLayout(client);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    TopPanel = Make<QFrame>("pnlTop", client);
    TopPanel->setFixedHeight(TopPanelHeight);
    BuildTopPanel(TopPanel);
    GroupBox2 = Make<QGroupBox>("GroupBox2", client);
    GroupBox2->setFixedWidth(CommandPanelWidth);
    BuildCommandPanel();
    GroupBox1 = Make<QGroupBox>("GroupBox1", client);
    BuildContentPanel();
    BindValueFields();
    // The top panel spans both grid columns; the command column sits below it on the left, the
    // content column on the right.
    grid->addWidget(TopPanel, 0, 0, 1, 2);
    grid->addWidget(GroupBox2, 1, 0);
    grid->addWidget(GroupBox1, 1, 1);
    // On a small or highly scaled screen the window gets smaller than its panels and scrolls.
    auto* scroller = Make<QScrollArea>("sbxClient", this);
    scroller->setFrameShape(QFrame::NoFrame);
    // A resizable widget lets the client grow with the window; once the window is smaller than the
    // client's minimum size, scroll bars appear instead.
    scroller->setWidgetResizable(true);
    scroller->setWidget(client);
    setCentralWidget(scroller);
    BuildStatusBar();
    // Runs only after every control exists, since it links all of them.
    SetTabOrder();
    FitToScreen();

    FDeviceWatch = new DeviceWatch(services.BenchDirectory, this);
    // Each plug or pull is forwarded to the device thread. The null check covers signals that
    // arrive after ShutDown has reset FDevice.
    connect(FDeviceWatch, &DeviceWatch::DevicesChanged, this, [this] {
        if (FDevice)
            FDevice->DevicesChanged();
    });

    // Installed on the whole application, so FocusColours sees the focus events of every child and
    // keys can be taken before the focused control gets them.
    qApp->installEventFilter(this);
    // Runs last, once every control exists, because the toggled handlers it triggers touch the
    // fields, buttons and settings.
    FormCreate();
}

TfrmMakeLock::~TfrmMakeLock() {
    // Removed first, so no event reaches a window that is being torn down.
    qApp->removeEventFilter(this);
    // The device thread uses the facades and hands changes to this window: it ends first.
    ShutDown(std::chrono::milliseconds::max());
}

bool TfrmMakeLock::ShutDown(std::chrono::milliseconds limit) {
    if (!FDevice)
        return true;
    // Detection is switched off before the stop is requested, so no new pass starts while the
    // thread winds down; closing the gate then cuts off the facades' transfers.
    FDevice->SetDetectionActive(false);
    FDevice->RequestStop();
    FGate.Close();
    // On timeout FDevice is kept and false is returned, so a later call (such as the destructor's
    // unbounded one) waits again. A second call after success returns true at once.
    if (!FDevice->WaitEnded(limit))
        return false;
    FDevice.reset();
    return true;
}

// The client area of the desktop the program comes from, made smaller where the screen is.
void TfrmMakeLock::FitToScreen() {
    // Trace: an available area of 1366 x 728 leaves a room of 1358 x 690, so the minimum is 775 x
    // 550 and the size 778 x 578. With 800 x 560 the room is 792 x 522, giving a minimum of 775 x
    // 522 and a size of 778 x 522.
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the design size is used as the area; the room is then 770 x 540,
    // which bounds both the minimum and the size.
    const QSize frame =
        screen != nullptr ? screen->availableGeometry().size() : QSize(DesignWidth, DesignHeight);
    // Room for the title bar and the borders, which Qt does not count in the window's size.
    const QSize room(std::max(0, frame.width() - FrameAllowance.width()),
                     std::max(0, frame.height() - FrameAllowance.height()));
    setMinimumSize(QSize(SmallestWidth, SmallestHeight).boundedTo(room));
    resize(QSize(DesignWidth, DesignHeight).boundedTo(room));
    // Centring needs the screen's area, so without a screen the window keeps the position Qt gives
    // it.
    if (screen != nullptr)
        setGeometry(
            QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));
}

QString TfrmMakeLock::DefaultSettingsPath() {
    return FormSettings::PathBeside(QCoreApplication::applicationFilePath());
}

void TfrmMakeLock::BuildTopPanel(QWidget* panel) {
    // Without autoFillBackground the panel's Window colour would never be painted.
    panel->setAutoFillBackground(true);
    QPalette colours = panel->palette();
    colours.setColor(QPalette::Window, TopPanelColour);
    panel->setPalette(colours);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(12, 6, 8, 6);
    row->setSpacing(24);

    // Model selection: each radio button has a clickable caption beside it.
    auto* models = new QGridLayout;
    models->setVerticalSpacing(2);
    auto* Label6 = Make<QLabel>("Label6", panel, QStringLiteral("Select an item:"));
    Label6->setFont(Bold(Label6->font()));
    SetTextColour(Label6, Qt::darkBlue);
    models->addWidget(Label6, 0, 0, 1, 2);
    // radio is a reference to the member pointer, so each call fills rbQuilPlus, rbQuilHID or
    // rbQuil. Clicking the caption checks its radio, which emits toggled only when it was
    // unchecked. All three radios share the panel as parent and so are auto-exclusive.
    const auto addModel = [&](int line, QRadioButton*& radio, const char* radioName, const char* labelName,
                              const QString& caption) {
        radio = Make<QRadioButton>(radioName, panel);
        radio->setAccessibleName(caption);
        auto* label = Make<ClickLabel>(labelName, panel, caption);
        label->setBuddy(radio);
        connect(label, &ClickLabel::clicked, radio, [radio] { radio->setChecked(true); });
        models->addWidget(radio, line, 0);
        models->addWidget(label, line, 1);
    };
    addModel(1, rbQuilPlus, "rbQuilPlus", "Label15", QStringLiteral("Quil Plus"));
    addModel(2, rbQuilHID, "rbQuilHID", "Label10", QStringLiteral("Quil HID Dongle(s)"));
    addModel(3, rbQuil, "rbQuil", "Label11", QStringLiteral("Quil Dongle"));
    // Checking one radio emits toggled(false) on the one it unchecks and toggled(true) on itself.
    // Only the true signal runs a click handler, so a switch runs exactly one handler.
    connect(rbQuilPlus, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            rbQuilPlusClick();
    });
    connect(rbQuilHID, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            rbQuilHIDClick();
    });
    connect(rbQuil, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            rbQuilClick();
    });
    row->addLayout(models);

    // The list of HID dongles.
    auto* list = new QVBoxLayout;
    lblNumber = Make<QLabel>("lblNumber", panel, QStringLiteral("Number of HID:"));
    ComboBox1 = Make<QComboBox>("ComboBox1", panel);
    ComboBox1->setEditable(false);
    ComboBox1->setFixedWidth(DongleListWidth);
    lblNumber->setBuddy(ComboBox1);
    // activated fires only for a pick by the user, not for setCurrentIndex or items added in code,
    // so filling the list never starts ComboBox1Select by itself.
    connect(ComboBox1, &QComboBox::activated, this, &TfrmMakeLock::ComboBox1Select);
    list->addStretch();
    list->addWidget(lblNumber);
    list->addWidget(ComboBox1);
    list->addStretch();
    row->addLayout(list);

    // The busy indicator, hidden until dongle work runs.
    auto* busy = new QVBoxLayout;
    lblWait = Make<QLabel>("lblWait", panel, QStringLiteral("Please Wait ..."));
    lblWait->setAlignment(Qt::AlignCenter);
    lblWait->setFont(Bold(lblWait->font()));
    // Its dark red stays while the window holds input back.
    SetTextColour(lblWait, BusyColour, true);
    lblWait->hide();
    apbWait = Make<QProgressBar>("apbWait", panel);
    // A range of 0 to 0 turns the bar into an endless busy indicator instead of a percentage.
    apbWait->setRange(0, 0);
    apbWait->setTextVisible(false);
    apbWait->setAccessibleName(QStringLiteral("Please Wait ..."));
    apbWait->hide();
    busy->addStretch();
    busy->addWidget(lblWait);
    busy->addWidget(apbWait);
    busy->addStretch();
    row->addLayout(busy, 1);

    // Picture buttons at the right edge.
    const auto pictureButton = [&](QToolButton*& button, const char* name, const QString& caption,
                                   const char* picture) {
        button = Make<QToolButton>(name, panel);
        button->setText(caption);
        button->setIcon(QIcon(ResourcePicture(picture)));
        button->setIconSize(QSize(32, 32));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setAutoRaise(true);
        button->setFixedSize(72, 64);
        row->addWidget(button);
    };
    pictureButton(gbRefresh, "gbRefresh", QStringLiteral("Refresh"), "refresh.png");
    pictureButton(gbAbout, "gbAbout", QStringLiteral("About"), "about.png");
    pictureButton(gbWeb, "gbWeb", QStringLiteral("Web"), "web.png");
    row->setSpacing(24);
    SetHint(gbRefresh,
            {QStringLiteral("Detecting new HID dongles "), QStringLiteral("Detecting new dongles")});
    SetHint(gbAbout, {QStringLiteral("About Quil Manager HID")});
    SetHint(gbWeb, {QLatin1String(MakerInfo::WebSite)});
    connect(gbRefresh, &QToolButton::clicked, this, &TfrmMakeLock::gbRefreshClick);
    connect(gbAbout, &QToolButton::clicked, this, &TfrmMakeLock::gbAboutClick);
    connect(gbWeb, &QToolButton::clicked, this, &TfrmMakeLock::gbWebClick);
}

void TfrmMakeLock::BuildCommandPanel() {
    auto* column = new QVBoxLayout(GroupBox2);
    column->setContentsMargins(10, 12, 10, 12);
    column->setSpacing(8);
    // Buttons are flat, bold and black. A button whose hint list is empty, like Quit, gets no
    // tooltip at all instead of a bare help line.
    const auto command = [&](const char* name, const QString& caption, const QStringList& hint) {
        auto* button = Make<QPushButton>(name, GroupBox2, caption);
        button->setFlat(true);
        button->setFont(Bold(button->font()));
        SetTextColour(button, Qt::black);
        button->setMinimumHeight(34);
        if (!hint.isEmpty())
            SetHint(button, hint);
        column->addWidget(button);
        return button;
    };
    btnChangePassword =
        command("btnChangePassword", QStringLiteral("Change Password"),
                {QStringLiteral("F2 Key"), QStringLiteral("Your Password must be 16 character.")});
    btnChangeData = command("btnChangeData", QStringLiteral("Save Data"), {QStringLiteral("F3 Key")});
    btnReset = command("btnReset", QStringLiteral("Reset"),
                       {QStringLiteral("F7 Key"), QString(), QStringLiteral("Use this part to reset dongle."),
                        QStringLiteral("after resetting dongle all data(Data, Password, "),
                        QStringLiteral("Net User, Counter and Timer)"), QStringLiteral("will be erased.")});
    btnRepeat = command("btnRepeat", QStringLiteral("Repeat Input Info"),
                        {QStringLiteral("F8 Key"), QString(),
                         QStringLiteral("Use this part to write same data in a lot of dongles."),
                         QStringLiteral("Dongles must be without password. ")});
    // The four dongle commands start disabled, as no dongle is shown yet.
    for (QPushButton* button : {btnChangePassword, btnChangeData, btnReset, btnRepeat})
        button->setEnabled(false);
    // The stretch pushes Quit and the check box row to the bottom of the column.
    column->addStretch();
    btnQuit = command("btnQuit", QStringLiteral("Quit"), {});
    connect(btnQuit, &QPushButton::clicked, this, &TfrmMakeLock::btnQuitClick);
    connect(btnChangePassword, &QPushButton::clicked, this, &TfrmMakeLock::btnChangePasswordClick);
    connect(btnChangeData, &QPushButton::clicked, this, &TfrmMakeLock::btnChangeDataClick);
    connect(btnReset, &QPushButton::clicked, this, &TfrmMakeLock::btnResetClick);
    connect(btnRepeat, &QPushButton::clicked, this, &TfrmMakeLock::btnRepeatClick);

    auto* autoRow = new QHBoxLayout;
    cbAuto = Make<QCheckBox>("cbAuto", GroupBox2);
    cbAuto->setAccessibleName(QStringLiteral("Connect to dongle automatically"));
    lblCBAuto = Make<ClickLabel>("lblCBAuto", GroupBox2, QStringLiteral("Connect to dongle\nautomatically"));
    lblCBAuto->setBuddy(cbAuto);
    // The caption toggles the box, and any change of the box (from the user or from FormCreate)
    // reaches cbAutoClick through toggled.
    connect(lblCBAuto, &ClickLabel::clicked, cbAuto, &QCheckBox::toggle);
    connect(cbAuto, &QCheckBox::toggled, this, &TfrmMakeLock::cbAutoClick);
    autoRow->addWidget(cbAuto, 0, Qt::AlignTop);
    autoRow->addWidget(lblCBAuto, 1);
    column->addSpacing(8);
    column->addLayout(autoRow);
}

void TfrmMakeLock::BuildContentPanel() {
    auto* column = new QVBoxLayout(GroupBox1);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);
    grpContent = Make<QGroupBox>("grpContent", GroupBox1, QStringLiteral("Content of Dongle"));
    grpExeProtector = Make<QGroupBox>("grpExeProtector", GroupBox1, QStringLiteral("EXE Protector"));
    for (QGroupBox* group : {grpContent, grpExeProtector})
        group->setFont(Bold(group->font()));
    auto* contentGrid = new QGridLayout(grpContent);
    auto* exeGrid = new QGridLayout(grpExeProtector);
    for (QGridLayout* grid : {contentGrid, exeGrid}) {
        grid->setHorizontalSpacing(12);
        grid->setVerticalSpacing(6);
        grid->setColumnStretch(2, 1);
    }

    // Each field has its caption as buddy and as accessible name, so screen readers announce it.
    int captionWidth = 0;
    // captionWidth is captured by reference and grows to the widest caption of both groups; it is
    // read only after the last addField call.
    const auto addField = [&captionWidth](QGridLayout* grid, QWidget* field, const QString& caption) {
        auto* label = new QLabel(caption, field->parentWidget());
        label->setFont(Plain(label->font()));
        captionWidth = std::max(captionWidth, label->sizeHint().width());
        label->setBuddy(field);
        field->setAccessibleName(caption);
        StyleContentField(field);
        // Each call appends a row below the existing ones, so the fields appear in the order of
        // the addField calls.
        const int line = grid->rowCount();
        // The multi-line Data field gets its caption at its top rather than its middle.
        const bool multiLine = qobject_cast<QPlainTextEdit*>(field) != nullptr;
        grid->addWidget(label, line, 0, Qt::AlignRight | (multiLine ? Qt::AlignTop : Qt::AlignVCenter));
        grid->addWidget(field, line, 1, Qt::AlignLeft);
    };
    // Line fields have no frame, are read-only and get a fixed width. The text is the start value:
    // "0" for the numbers, empty for Serial Number and Special ID.
    const auto lineField = [](const char* name, QGroupBox* group, int width, const QString& text) {
        auto* field = Make<QLineEdit>(name, group, text);
        field->setFrame(false);
        field->setReadOnly(true);
        field->setFixedWidth(width);
        return field;
    };
    ediSerialNumber = lineField("ediSerialNumber", grpContent, WideFieldWidth, {});
    ediSpecialID = lineField("ediSpecialID", grpContent, WideFieldWidth, {});
    const QString Zero = QStringLiteral("0");
    ediData = Make<MaxLengthMemo>("ediData", grpContent, DataLength);
    ediData->setFrameShape(QFrame::NoFrame);
    ediData->setReadOnly(true);
    // Tab moves focus out of the memo instead of inserting a tab character, so the tab chain set
    // in SetTabOrder passes through it.
    ediData->setTabChangesFocus(true);
    ediData->setFixedSize(WideFieldWidth, 72);
    ediMaxNet = lineField("ediMaxNet", grpContent, NumberFieldWidth, Zero);
    ediSpecifiedNet = lineField("ediSpecifiedNet", grpContent, NumberFieldWidth, Zero);
    ediCounter = lineField("ediCounter", grpContent, NumberFieldWidth, Zero);
    ediTimer = lineField("ediTimer", grpContent, NumberFieldWidth, Zero);
    ediEXECounter = lineField("ediEXECounter", grpExeProtector, NumberFieldWidth, Zero);
    ediEXECounter->setEnabled(false);

    addField(contentGrid, ediSerialNumber, QStringLiteral("Serial Number"));
    addField(contentGrid, ediSpecialID, QStringLiteral("Special ID"));
    addField(contentGrid, ediData, QStringLiteral("Data"));
    addField(contentGrid, ediMaxNet, QStringLiteral("Max. Network Users"));
    addField(contentGrid, ediSpecifiedNet, QStringLiteral("Specified Network Users"));
    addField(contentGrid, ediCounter, QStringLiteral("Counter"));
    addField(contentGrid, ediTimer, QStringLiteral("Timer"));
    addField(exeGrid, ediEXECounter, QStringLiteral("EXE Counter"));
    // The field only shows the value; F9 opens the EXE Counter dialog.
    SetHint(ediEXECounter, {QStringLiteral("F9 Key"), QStringLiteral("Sets the EXE Counter.")});

    // The legacy model's text (black) and the HID dongle version (yellow) share one place.
    auto* versionCaption = new QLabel(QStringLiteral("Dongle Version : "), grpContent);
    versionCaption->setFont(Plain(versionCaption->font()));
    lblVersion = Make<QLabel>("lblVersion", grpContent);
    SetTextColour(lblVersion, Qt::black);
    // Starts as "0" and so with its dark fill; it and lblVersion go into the same grid cell and
    // overlap.
    lblVersion3 = Make<VersionBadge>("lblVersion3", grpContent, QStringLiteral("0"));
    SetTextColour(lblVersion3, Qt::yellow);
    lblVersion3->setMinimumWidth(NumberFieldWidth);
    lblVersion3->setContentsMargins(4, 1, 4, 1);
    const int versionLine = contentGrid->rowCount();
    contentGrid->addWidget(versionCaption, versionLine, 0, Qt::AlignRight);
    contentGrid->addWidget(lblVersion, versionLine, 1, Qt::AlignLeft);
    contentGrid->addWidget(lblVersion3, versionLine, 1, Qt::AlignLeft);

    // Both groups' fields start at the same place.
    for (QGridLayout* grid : {contentGrid, exeGrid})
        grid->setColumnMinimumWidth(0, captionWidth);

    column->addWidget(grpContent);
    column->addWidget(grpExeProtector);
    column->addStretch();
}

void TfrmMakeLock::BuildStatusBar() {
    // statusBar() creates the bar on its first call.
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("AdvOfficeStatusBar1"));
    StatusPanel1 = Make<QLabel>("StatusPanel1", bar, QStringLiteral("USB Dongle Not Detected"));
    // At least as wide as on the desktop the program comes from; wider where its font needs it.
    StatusPanel1->setMinimumWidth(StatusPanelWidth);
    // The second panel says in a few words why the window waits, or what the user can do next.
    StatusPanel2 = Make<QLabel>("StatusPanel2", bar);
    // The first panel keeps its width; the second takes the stretch and so all room left over.
    bar->addWidget(StatusPanel1);
    bar->addWidget(StatusPanel2, 1);
    // Starts with the hint on, matching the first panel's "not detected" text.
    SetStatusHint(true);
}

void TfrmMakeLock::SetStatus(const QString& text) {
    StatusPanel1->setText(text);
}

void TfrmMakeLock::SetNote(const QString& text) {
    StatusPanel2->setText(text);
}

// The status hint is on while no dongle is shown.
void TfrmMakeLock::SetStatusHint(bool on) {
    // Turning it off clears the tooltip entirely, help line included.
    if (on)
        SetHint(statusBar(), {StatusHint});
    else
        statusBar()->setToolTip(QString());
}

void TfrmMakeLock::SetTabOrder() {
    const QList<QWidget*> order{
        rbQuilPlus,        rbQuilHID,     rbQuil,    ComboBox1,       gbRefresh,  gbAbout,  gbWeb,
        btnChangePassword, btnChangeData, btnReset,  btnRepeat,       btnQuit,    cbAuto,   ediSerialNumber,
        ediSpecialID,      ediData,       ediMaxNet, ediSpecifiedNet, ediCounter, ediTimer, ediEXECounter};
    // Pairs each control with the next: 21 controls give 20 setTabOrder calls, from the model
    // radios through to ediEXECounter.
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void TfrmMakeLock::FormCreate() {
    // Ticking the box runs its click: the detection worker is activated and the shown flags cleared.
    cbAuto->setChecked(FSettings.ReadCheckBox());
    // "1" selects HID, "2" Plus, and any other value (an unset one included) the legacy model. No
    // radio is checked before this, so the checked one always emits toggled, and its handler
    // writes the same value back through ModelSelected.
    const QString model = FSettings.ReadQuilSelect();
    if (model == QStringLiteral("1"))
        rbQuilHID->setChecked(true);
    else if (model == QStringLiteral("2"))
        rbQuilPlus->setChecked(true);
    else
        rbQuil->setChecked(true);
    // No pass may reach its search before the facades exist.
    IdThreadComponent1.Stop();
    FLockManager = std::make_unique<TLockManager>(FLegacyPort, FRandom, TLegacyChangeJournal::Default());
    FLockManagerHID = std::make_unique<TLockManagerHID>(FHidServices, FRandom);
    // DongleWork takes both facades, so they are created before it. The password dialog follows,
    // and detection resumes only after all of them exist.
    FWork = std::make_unique<DongleWork>(*FLockManagerHID, *FLockManager, FRandom);
    FPasswordDialog = new TfrmInputPassword(FBeeper, this);
    IdThreadComponent1.Start();
}

void TfrmMakeLock::rbQuilClick() {
    ModelSelected(QStringLiteral("0"));
    ClearDongleList();
    // The legacy model has no dongle list, so the list is emptied; the HID and Plus handlers keep
    // it.
    FHidFamily = false;
}

void TfrmMakeLock::rbQuilHIDClick() {
    ModelSelected(QStringLiteral("1"));
    FPlusModel = false;
    FHidFamily = true;
}

void TfrmMakeLock::rbQuilPlusClick() {
    ModelSelected(QStringLiteral("2"));
    FHidFamily = true;
    FPlusModel = true;
}

void TfrmMakeLock::ModelSelected(const QString& quilSelect) {
    // Writes the value FormCreate reads back: "0" legacy, "1" HID, "2" Plus.
    FSettings.WriteQuilSelect(quilSelect);
    ClearContent();
    DisableCommands();
    // The emptied window shows no dongle: the next pass of the model now selected logs in anew,
    // even when no pass of the other model ran in between.
    FLegacyShown = FHidShown = FPlusShown = false;
    // With key preview off, F2 to F8 stay inert until a dongle of the new model is shown.
    SetKeyPreview(false);
}

bool TfrmMakeLock::eventFilter(QObject* watched, QEvent* event) {
    // Every event of every object passes through FocusColours first, whether or not a key is then
    // taken.
    FocusColours(watched, event);
    // The window sees every key of its controls before the control does.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // A key that FormKeyDown used is swallowed: the control never sees it.
        if (FormKeyDown(key->key(), key->modifiers()))
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

bool TfrmMakeLock::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    // Escape and F1 harm nothing: they always act. The commands of a shown dongle act only while
    // key preview is on.
    if (key == Qt::Key_Escape) {
        // Escape is checked before the modifiers, so it acts with any of them held.
        EscapePath();
        return true;
    }
    // A function key acts unless Alt alone or Ctrl alone is held.
    const Qt::KeyboardModifiers held = modifiers & ~Qt::KeypadModifier;
    if (held == Qt::AltModifier || held == Qt::ControlModifier)
        return false;
    switch (key) {
    case Qt::Key_F1:
        gbAboutClick();
        return true;
    default:
        return CommandKey(key);
    }
}

void TfrmMakeLock::gbAboutClick() {
    // Detection pauses while the modal About box is open. It resumes only if it was running before
    // and the program has not ended meanwhile.
    const bool wasActive = IdThreadComponent1.Active();
    IdThreadComponent1.Stop();
    TfrmAbout about(this);
    about.exec();
    if (wasActive && !FEnded)
        IdThreadComponent1.Start();
}

void TfrmMakeLock::gbWebClick() {
    // Nothing is shown when no browser can take the link.
    QDesktopServices::openUrl(QUrl(MakerInfo::WebLink()));
}

void TfrmMakeLock::btnQuitClick() {
    // Quit ends the program only after FormCloseQuery agrees.
    if (FormCloseQuery())
        FormClose();
}

void TfrmMakeLock::closeEvent(QCloseEvent* event) {
    // Once the program has ended, the close is accepted without asking again. Otherwise an
    // accepted query also runs FormClose, so the check box is saved; a refused query ignores the
    // event and the window stays.
    if (FEnded || FormCloseQuery()) {
        if (!FEnded)
            FormClose();
        event->accept();
        return;
    }
    event->ignore();
}

bool TfrmMakeLock::FormCloseQuery() {
    // An enabled Save Data button counts as unsaved data. Only then is the user asked, with Yes as
    // the default answer.
    return !btnChangeData->isEnabled() || Ask(UnsavedQuestion) == MessageBox::Answer::Yes;
}

void TfrmMakeLock::FormClose() {
    // The check box state is written before detection stops and the program ends.
    FSettings.WriteCheckBox(cbAuto->isChecked());
    IdThreadComponent1.Stop();
    EndProgram();
}

void TfrmMakeLock::EscapePath() {
    // The same pause and resume as in gbAboutClick, around the exit question. Unlike Quit and
    // closing, this path writes no settings and does not check for unsaved data.
    const bool wasActive = IdThreadComponent1.Active();
    IdThreadComponent1.Stop();
    if (Ask(ExitQuestion) == MessageBox::Answer::Yes) {
        EndProgram();
        return;
    }
    if (wasActive && !FEnded)
        IdThreadComponent1.Start();
}

void TfrmMakeLock::EndProgram() {
    // The dongle work in progress unwinds now (a change of a dongle is finished first); whoever
    // runs the event loop waits for it, boundedly, before the process ends.
    if (FEnded)
        return;
    // Set first, so a second call from another exit path returns at once, and closeEvent then
    // accepts without asking.
    FEnded = true;
    // hide() sends no close event, so closeEvent does not run here.
    hide();
    // The same three steps as ShutDown, without the wait; the device thread object stays alive
    // until ShutDown or the destructor.
    FDevice->SetDetectionActive(false);
    FDevice->RequestStop();
    FGate.Close();
    emit Terminated(0);
}

MessageBox::Answer TfrmMakeLock::Ask(const QString& question, MessageBox::Answer defaultAnswer) {
    // A Yes/No question with defaultAnswer preselected, which is Yes unless the caller passes
    // another.
    return MessageBox::Show(this, question, MessageBox::Icon::Question, MessageBox::Buttons::YesNo,
                            defaultAnswer);
}

void TfrmMakeLock::Tell(const QString& text, MessageBox::Icon icon) {
    // Only an OK button is offered, and the answer is not used.
    MessageBox::Show(this, text, icon, MessageBox::Buttons::Ok);
}
