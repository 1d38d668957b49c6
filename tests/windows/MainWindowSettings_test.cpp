// The main window's settings editing: the key filters and the same filters on text that arrives
// any other way, Save's checks in their order with their messages, what a successful Save stores
// and writes, and the port that Start then uses.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QTcpServer>
#include <functional>

#include "app/App.h"
#include "app/MenuBarMain.h"
#include "common/Ciphers.h"
#include "common/CommonModule.h"
#include "common/TaggedText.h"
#include "http/MyHTTPServerSocket.h"
#include "platform/framework/UserAlert.h"
#include "platform/framework/widgets/Application.h"
#include "support/TestEnvironment.h"
#include "support/TextEntry.h"
#include "windows/MainWindow.h"
#include "windows/MainWindowTexts.h"

namespace {

// The four texts that Save's checks show in a box. Each case below expects exactly one of them or
// none, so a change of wording in the window has to be matched here.
const QString kPortMessage =
    QStringLiteral("The server socket port is invalid. The suggested default port is 8082.");
const QString kMinimumSyncMessage = QStringLiteral("The minimum sync interval is 2 hours.");
const QString kMaximumSyncMessage = QStringLiteral("The maximum sync interval is 8 hours.");
const QString kRangeMessage =
    QStringLiteral("IP address range invalid. Should be something like 192.168.1.* or 192.168.*.*");

// Listens on port 0 so the system picks an unused local port, then closes the probe when it leaves
// scope. The port is free when returned, but nothing holds it; a failed listen returns 0.
quint16 freePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

// Each test gets beeps and boxes counted instead of shown, settings marked as loaded, and no
// preferences file on disk.
class MainWindowSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Returns the handlers that were in place, kept in previous_ and put back in TearDown so later
    // tests in this process get their own handlers again.
    previous_ = framework::installUserAlertHandlers(
        {[this] { ++beeps; }, [this](const QString& text) { boxes << text; }});
    App::installCommonNeighbours();
    app.chooseDataFolder();
    CommonModule::isPrefsLoaded = true;  // as the start-up's load leaves it
    window = MainWindow::instance();
    // The preferences file lives in the folder chosen just above, so the folder must be chosen
    // before this line.
    file = app.PrefFolderFolderItem.child(QStringLiteral("KDServer.prf"));
    // With no file at the start, every file the test finds was written by its own Save, and
    // file.exists() can tell a refused Save apart.
    QFile::remove(file.nativePath());
  }
  void TearDown() override {
    // Stopping through the same button releases the port for the next test.
    if (window->isServerStarted) window->StartStopPushButton()->click();
    // Other tests of this process see the window as designed.
    window->StatusLabel()->clear();
    window->StatusOffTimer()->setMode(framework::Timer::kModeOff);
    window->NewsTextArea()->setText(mainwindowtexts::defaultNewsText());
    fill(QStringLiteral("11400"), QStringLiteral("4"), QStringLiteral("192.168.1.*"));
    framework::installUserAlertHandlers(previous_);
  }

  void fill(const QString& port, const QString& sync, const QString& range) {
    window->ServerSocketPortTextField()->setText(port);
    window->SyncPeriodTextField()->setText(sync);
    window->LockIPRangeTextField()->setText(range);
  }
  // Reads the file Save wrote, decrypts it and returns the text of the tag named key. An
  // unreadable or missing file yields "(no file)", so an expected empty value such as port ""
  // cannot match a file that was never written.
  QString savedValue(const char* key) const {
    QFile in(file.nativePath());
    if (!in.open(QIODevice::ReadOnly)) return QStringLiteral("(no file)");
    return CommonModule::getTagValue(CommonModule::decryptPreferences(in.readAll(), true),
                                     QString::fromLatin1(key));
  }

  App app;
  MainWindow* window = nullptr;
  framework::FolderItem file;
  int beeps = 0;
  QStringList boxes;

 private:
  framework::UserAlertHandlers previous_;
};

TEST_F(MainWindowSettingsTest, SaveChecksPortThenSyncThenRangeAndStoresOnlyWhenAllPass) {
  // An empty message means Save must pass. The port check refuses only values above 65535: "0" and
  // "" are saved even though Start refuses them. Sync "04" passes as 4, and "" reads as below 2. A
  // range with a star in its first or second part fails.
  const struct {
    const char* port;
    const char* sync;
    const char* range;
    QString message;  // empty: saved
  } cases[] = {
      {"65535", "4", "192.168.1.*", {}},
      {"0", "4", "192.168.1.*", {}},
      {"", "4", "192.168.1.*", {}},
      {"65536", "4", "192.168.1.*", kPortMessage},
      {"99999", "4", "192.168.1.*", kPortMessage},
      {"11400", "2", "192.168.1.*", {}},
      {"11400", "8", "192.168.1.*", {}},
      {"11400", "04", "192.168.1.*", {}},
      {"11400", "1", "192.168.1.*", kMinimumSyncMessage},
      {"11400", "0", "192.168.1.*", kMinimumSyncMessage},
      {"11400", "", "192.168.1.*", kMinimumSyncMessage},
      {"11400", "9", "192.168.1.*", kMaximumSyncMessage},
      {"11400", "4", "192.168.*.*", {}},
      {"11400", "4", "192.168.1", kRangeMessage},
      {"11400", "4", "*.168.1.1", kRangeMessage},
      {"11400", "4", "192.*.1.1", kRangeMessage},
      // Two or three checks fail: the first in order speaks, and only it.
      {"65536", "1", "192.168.1.*", kPortMessage},
      {"65536", "9", "192.168.1.*", kPortMessage},
      {"65536", "4", "192.168.1", kPortMessage},
      {"65536", "9", "192.168.1", kPortMessage},
      {"11400", "1", "192.168.1", kMinimumSyncMessage},
      {"11400", "9", "192.168.1", kMaximumSyncMessage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.port) + " / " + c.sync + " / " + c.range);
    // The three settings are set to "before", so a refused Save is seen to leave all of them
    // untouched.
    CommonModule::serverSocketPort = QStringLiteral("before");
    CommonModule::syncPeriod = QStringLiteral("before");
    CommonModule::lockIPRange = QStringLiteral("before");
    QFile::remove(file.nativePath());
    boxes.clear();
    beeps = 0;
    fill(QString::fromLatin1(c.port), QString::fromLatin1(c.sync), QString::fromLatin1(c.range));
    // On success the test expects no box and the three values stored both in memory and in the
    // file. On failure it expects exactly one box, one beep and no file.
    window->SaveButton()->click();

    if (c.message.isEmpty()) {
      EXPECT_TRUE(boxes.isEmpty());
      EXPECT_EQ(CommonModule::serverSocketPort, c.port);
      EXPECT_EQ(CommonModule::syncPeriod, c.sync);
      EXPECT_EQ(CommonModule::lockIPRange, c.range);
      EXPECT_EQ(savedValue("ServerSocketPort"), c.port);
      EXPECT_EQ(savedValue("SyncPeriod"), c.sync);
      EXPECT_EQ(window->StatusLabel()->text(), "Status: Preferences and news saved");
    } else {
      EXPECT_EQ(boxes, QStringList{c.message});
      EXPECT_EQ(beeps, 1);
      EXPECT_EQ(CommonModule::serverSocketPort, "before");
      EXPECT_EQ(CommonModule::syncPeriod, "before");
      EXPECT_EQ(CommonModule::lockIPRange, "before");
      EXPECT_FALSE(file.exists());
      EXPECT_EQ(window->StatusLabel()->text(), "");
    }
    // Cleared so the next refused case does not see this case's "saved" status.
    window->StatusLabel()->clear();
  }
}

// The carriage returns in the news are stored unchanged in memory and in the file. Save arms
// StatusOffTimer for one shot, and calling its action directly, instead of waiting, must blank the
// label.
TEST_F(MainWindowSettingsTest, SavedNewsKeepsCarriageReturnsAndTheStatusLineGoesOff) {
  fill("11400", "4", "192.168.1.*");
  const QString news = QStringLiteral("NEWS\r\rsecond & line\rthird");
  window->NewsTextArea()->setText(news);
  window->SaveButton()->click();
  EXPECT_EQ(CommonModule::newsText, news);
  EXPECT_EQ(savedValue("NewsText"), news);

  EXPECT_EQ(window->StatusLabel()->text(), "Status: Preferences and news saved");
  EXPECT_EQ(window->StatusOffTimer()->mode(), framework::Timer::kModeSingle);
  window->StatusOffTimer_Action(window->StatusOffTimer());
  EXPECT_EQ(window->StatusLabel()->text(), "");
}

TEST_F(MainWindowSettingsTest, SaveThatCannotBeWrittenShowsNoSavedStatus) {
  fill("11400", "4", "192.168.1.*");
  // A folder in the file's place: the file cannot be replaced.
  ASSERT_TRUE(QDir().mkpath(file.nativePath()));
  window->SaveButton()->click();
  // A failed write shows one box and sets no "saved" status.
  EXPECT_EQ(boxes.size(), 1);
  EXPECT_EQ(window->StatusLabel()->text(), "");
  QDir(file.nativePath()).removeRecursively();
}

TEST_F(MainWindowSettingsTest, KeyFiltersLetThroughOnlyWhatEachFieldCanHold) {
  const QString backspace(QChar(8)), del(QChar(127)), left(QChar(28)), right(QChar(29));
  const QString up(QChar(30));
  const struct {
    const char* key;
    // A KeyDown handler returns true to refuse a key, hence the negations. News refuses only < and
    // >. The range takes digits, '.', ':', '*' and the editing keys. Sync and port take only
    // digits and the editing keys. Code 0x1e gets through news alone.
    bool news, range, sync, port;  // true: the field takes the key
  } cases[] = {
      {"<", false, false, false, false},   {">", false, false, false, false},
      {"a", true, false, false, false},    {"7", true, true, true, true},
      {"0", true, true, true, true},       {".", true, true, false, false},
      {":", true, true, false, false},     {"*", true, true, false, false},
      {"-", true, false, false, false},    {" ", true, false, false, false},
      {"\x08", true, true, true, true},    {"\x7f", true, true, true, true},
      {"\x1c", true, true, true, true},    {"\x1d", true, true, true, true},
      {"\x1e", true, false, false, false}, {"&", true, false, false, false},
  };
  for (const auto& c : cases) {
    const QString key = QString::fromLatin1(c.key);
    SCOPED_TRACE("key " + std::to_string(key.at(0).unicode()));
    EXPECT_EQ(!window->NewsTextArea_KeyDown(window->NewsTextArea(), key), c.news);
    EXPECT_EQ(!window->LockIPRangeTextField_KeyDown(window->LockIPRangeTextField(), key), c.range);
    EXPECT_EQ(!window->SyncPeriodTextField_KeyDown(window->SyncPeriodTextField(), key), c.sync);
    EXPECT_EQ(!window->ServerSocketPortTextField_KeyDown(window->ServerSocketPortTextField(), key),
              c.port);
  }

  // Through the real controls: refused keys never reach the text.
  window->SyncPeriodTextField()->setText(QString());
  // Typing 1, x, * and 2 through real key events leaves "12", because the filter drops x and *.
  // The Backspace press then removes the last character.
  for (const QString& typed :
       {QStringLiteral("1"), QStringLiteral("x"), QStringLiteral("*"), QStringLiteral("2")}) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, typed);
    QApplication::sendEvent(window->SyncPeriodTextField(), &press);
  }
  EXPECT_EQ(window->SyncPeriodTextField()->Text(), "12");
  QKeyEvent backspacePress(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
  QApplication::sendEvent(window->SyncPeriodTextField(), &backspacePress);
  EXPECT_EQ(window->SyncPeriodTextField()->Text(), "1");
}

// However text reaches a settings field, it keeps only the characters that typing it would: a
// news text pasted from a web page cannot bring the tags that would rewrite the other settings.
TEST_F(MainWindowSettingsTest, TextThatReachesAFieldAnyWayKeepsOnlyWhatItsFilterTakes) {
  // The paste, menu and focus ways need the window in front, or the control never gets focus.
  window->Show();
  ASSERT_TRUE(testsupport::waitUntil([&] { return framework::frontWindow() == window; }));
  using Put = std::function<void(QWidget*, const QString&)>;
  // Every way of putting text must end with the same filtered text, the one that typing would
  // give.
  const struct {
    const char* name;
    Put put;
  } ways[] = {
      {"typed", &testsupport::typeText},
      {"Edit > Paste",
       [](QWidget* control, const QString& text) {
         QGuiApplication::clipboard()->setText(text);
         control->setFocus();
         ASSERT_TRUE(testsupport::waitUntil([&] { return control->hasFocus(); }));
         MenuBarMain::instance()->findItem(QStringLiteral("EditPaste"))->action()->trigger();
       }},
      {"Ctrl+V", &testsupport::pasteWithShortcut},
      {"context menu", &testsupport::pasteFromContextMenu},
      {"dropped", &testsupport::drop},
      {"input method", &testsupport::commitFromInputMethod},
  };
  framework::TextArea* news = window->NewsTextArea();
  framework::TextField* range = window->LockIPRangeTextField();
  framework::TextField* sync = window->SyncPeriodTextField();
  framework::TextField* port = window->ServerSocketPortTextField();
  // News is a TextArea and the other fields are TextFields, so each kind is read through its own
  // Text().
  const auto textOf = [news](QWidget* control) {
    return control == news ? news->Text() : static_cast<framework::TextField*>(control)->Text();
  };
  // Worked examples: sync "-5.0" loses '-' and '.', leaving "50". Port "1 14*00" loses the space
  // and the star, leaving "11400". In news only '<' and '>' go, so the tags lose their brackets.
  const struct {
    const char* name;
    QWidget* control;
    QString put;
    QString kept;
  } cases[] = {
      {"news, tags of other settings", news,
       QStringLiteral("<isLockIPRange>0</isLockIPRange><LockIPRange>*.*.*.*</LockIPRange>"),
       QStringLiteral("isLockIPRange0/isLockIPRangeLockIPRange*.*.*.*/LockIPRange")},
      {"news, brackets alone", news, QStringLiteral("a > b < c"), QStringLiteral("a  b  c")},
      {"range", range, QStringLiteral(" 10.0.<b>7</b>.*;"), QStringLiteral("10.0.7.*")},
      {"range, colon kept", range, QStringLiteral("10.0.0.1:80x"), QStringLiteral("10.0.0.1:80")},
      {"sync", sync, QStringLiteral("4<x>"), QStringLiteral("4")},
      {"sync, a dot and a sign", sync, QStringLiteral("-5.0"), QStringLiteral("50")},
      {"port", port, QStringLiteral("<p>6500</p>"), QStringLiteral("6500")},
      {"port, spaces and a star", port, QStringLiteral("1 14*00"), QStringLiteral("11400")},
  };
  for (const auto& way : ways) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(way.name) + ", " + c.name);
      // All four fields are emptied first, so the result is compared with the put text alone.
      news->setText(QString());
      fill(QString(), QString(), QString());
      way.put(c.control, c.put);
      EXPECT_EQ(textOf(c.control), c.kept);
    }
  }
  window->Hide();
}

// Start reads the port that Save stored, not the text in the field.
TEST_F(MainWindowSettingsTest, StartUsesTheSavedPortNotAnUnsavedEdit) {
  window->setupSecureServer();
  ASSERT_TRUE(window->Socket);
  const quint16 first = freePort();
  fill(QString::number(first), "4", "192.168.1.*");
  window->SaveButton()->click();
  ASSERT_TRUE(boxes.isEmpty());

  quint16 second = freePort();
  while (second == first) second = freePort();
  window->ServerSocketPortTextField()->setText(QString::number(second));  // not saved
  window->StartStopPushButton()->click();
  EXPECT_EQ(window->Socket->listeningPort(), first);

  // Saved while running: the listener stays; the next Stop and Start move it.
  window->SaveButton()->click();
  EXPECT_EQ(window->Socket->listeningPort(), first);
  window->StartStopPushButton()->click();
  window->StartStopPushButton()->click();
  EXPECT_TRUE(window->Socket->isListening());
  EXPECT_EQ(window->Socket->listeningPort(), second);
}

}  // namespace
