// Once its digest is made, a password typed key by key into the login dialog, the first-run form
// or the change form leaves no copy in the process's memory, whole or in part: not as text
// (UTF-16, or UTF-8 and Latin-1, which are the same for it) and not spread one character per
// 16-byte undo record of the line edit. All writable memory is searched through /proc/self/mem.
// A password put in by one edit (pasted, dropped, from an input method) leaves no undo records
// of it either, and the storage a password field lets go of as the text grows holds none of it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QFile>
#include <QRandomGenerator>
#include <QTest>
#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "common/Digests.h"
#include "support/TextEntry.h"
#include "windows/AdminPasswordDialog.h"
#include "windows/GateFixture.h"
#include "windows/MainWindow.h"
#include "windows/PasswordFields.h"
#include "windows/SetAdminPasswordDialog.h"

namespace {

// A password drawn at random and kept masked, so the test never holds it in the clear (the
// search would find that copy): only one character at a time is unmasked, to be typed or
// compared.
class MaskedPassword {
 public:
  // The longest a password field takes.
  static constexpr qsizetype kLength = 20;

  MaskedPassword() {
    static const char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    QRandomGenerator* random = QRandomGenerator::global();
    mask_ = static_cast<unsigned char>(random->bounded(1, 256));
    for (unsigned char& masked : masked_)
      masked =
          static_cast<unsigned char>(kAlphabet[random->bounded(int(sizeof kAlphabet) - 1)]) ^ mask_;
  }

  char at(qsizetype i) const { return static_cast<char>(masked_[i] ^ mask_); }
  void typeInto(QWidget* field) const {
    for (qsizetype i = 0; i < kLength; ++i) QTest::keyClick(field, at(i));
  }
  // The whole password as text, for the ways that put it in by one edit; the caller wipes it.
  QString text() const {
    QString whole;
    whole.reserve(kLength);
    for (qsizetype i = 0; i < kLength; ++i) whole.append(QChar::fromLatin1(at(i)));
    return whole;
  }
  // Its salted digest, made the way that wipes the text it is made from.
  QString digest() const {
    QString whole = text();
    return CommonModule::saltedSHA256HexOfPassword(whole);
  }
  // Whether characters from to from + count of the password stand at bytes, one every stride
  // bytes, each followed by highBytes zero bytes (UTF-16: one); bytes holds at least
  // (count - 1) * stride + 1 + highBytes bytes.
  bool standsAt(const unsigned char* bytes, size_t stride, size_t highBytes, qsizetype from,
                qsizetype count) const {
    for (qsizetype i = 0; i < count; ++i) {
      const unsigned char* unit = bytes + size_t(i) * stride;
      if (static_cast<unsigned char>(unit[0] ^ mask_) != masked_[from + i]) return false;
      for (size_t h = 1; h <= highBytes; ++h)
        if (unit[h] != 0) return false;
    }
    return true;
  }

 private:
  unsigned char mask_ = 0;
  std::array<unsigned char, kLength> masked_{};
};

// The forms in which a copy is looked for.
struct Form {
  const char* name;
  size_t stride;
  size_t highBytes;
};
constexpr Form kForms[] = {
    {"UTF-16 text", 2, 1},
    {"UTF-8 or Latin-1 text", 1, 0},
    {"one character per undo record", 16, 1},
};
constexpr std::span<const Form> kUndoRecords(&kForms[2], 1);
// So many characters of a password in a row count as a copy of it, whole or in part (a prefix
// left behind as the text grew); fewer turn up in memory by chance.
constexpr qsizetype kRun = 6;
constexpr size_t kWidestSpan = 16 * (kRun - 1) + 2;

bool anyPageResident(quint64 address, size_t length) {
  static const size_t kPage = size_t(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident((length + kPage - 1) / kPage);
  if (::mincore(reinterpret_cast<void*>(address), length, resident.data()) != 0) return true;
  return std::any_of(resident.begin(), resident.end(), [](unsigned char page) { return page & 1; });
}

// The copies of the passwords in this process's writable memory (where a copy made while it
// runs can be), in the forms given, as "form at address (region)".
std::vector<std::string> copiesInMemory(const std::vector<const MaskedPassword*>& passwords,
                                        std::span<const Form> forms = kForms) {
  // Sanitizer shadow memory is reserved by the terabyte and holds no data of the program.
  constexpr quint64 kLargestRegion = quint64(4) << 30;
  constexpr size_t kChunk = size_t(1) << 20;
  const size_t bufferSize = kChunk + kWidestSpan;
  // A mapping of its own, left out of the search: it holds what was just read.
  void* mapped =
      ::mmap(nullptr, bufferSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return {"the search buffer could not be mapped"};
  auto* buffer = static_cast<unsigned char*>(mapped);
  const quint64 bufferAddress = reinterpret_cast<quintptr>(mapped);
  // For each byte value, the runs that begin with it: which password, from which character.
  std::array<std::vector<std::pair<const MaskedPassword*, qsizetype>>, 256> runsFrom;
  for (const MaskedPassword* password : passwords) {
    for (qsizetype from = 0; from + kRun <= MaskedPassword::kLength; ++from)
      runsFrom[static_cast<unsigned char>(password->at(from))].emplace_back(password, from);
  }

  std::vector<std::string> copies;
  QFile maps(QStringLiteral("/proc/self/maps"));
  const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (!maps.open(QIODevice::ReadOnly) || mem < 0) copies.push_back("memory cannot be read");
  const QList<QByteArray> regions = maps.readAll().split('\n');
  for (const QByteArray& line : regions) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 5 || !fields[1].startsWith("rw")) continue;
    const QByteArray name = fields.size() > 5 ? fields[5] : QByteArray("anonymous");
    if (name.startsWith("/dev/")) continue;
    const QList<QByteArray> range = fields[0].split('-');
    const quint64 start = range.value(0).toULongLong(nullptr, 16);
    const quint64 end = range.value(1).toULongLong(nullptr, 16);
    if (end <= start || end - start > kLargestRegion) continue;
    if (start <= bufferAddress && bufferAddress < end) continue;
    for (quint64 offset = start; offset < end; offset += kChunk) {
      const size_t wanted = size_t(qMin<quint64>(bufferSize, end - offset));
      // Pages never touched hold nothing; the sanitizers reserve many of them.
      if (!anyPageResident(offset, wanted)) continue;
      const ssize_t got = ::pread(mem, buffer, wanted, off_t(offset));
      if (got <= 0) break;
      const size_t have = size_t(got);
      for (size_t at = 0; at < qMin(have, kChunk); ++at) {
        for (const auto& [password, from] : runsFrom[buffer[at]]) {
          for (const Form& form : forms) {
            const size_t span = form.stride * (kRun - 1) + 1 + form.highBytes;
            if (at + span <= have &&
                password->standsAt(buffer + at, form.stride, form.highBytes, from, kRun)) {
              copies.push_back(std::string(form.name) + " at 0x" +
                               QByteArray::number(offset + at, 16).toStdString() + " (" +
                               name.toStdString() + ")");
            }
          }
        }
      }
    }
  }
  if (mem >= 0) ::close(mem);
  ::munmap(mapped, bufferSize);
  return copies;
}

class TypedPasswordMemoryTest : public GateTest {
 protected:
  void TearDown() override {
    SetAdminPasswordDialog::instance()->Hide();
    if (AdminPasswordDialog* login = framework::WindowInstance<AdminPasswordDialog>::liveWindow())
      login->Hide();
    MainWindow::instance()->Hide();
    GateTest::TearDown();
  }
};

// The search itself finds a part of a password in each form, then no longer once it is
// overwritten.
TEST_F(TypedPasswordMemoryTest, TheSearchFindsEachFormOfAPassword) {
  const MaskedPassword password;
  std::vector<unsigned char> planted(std::size(kForms) * (kWidestSpan + 16), 0);
  for (size_t f = 0; f < std::size(kForms); ++f) {
    for (qsizetype i = 0; i < kRun; ++i) {
      planted[f * (kWidestSpan + 16) + size_t(i) * kForms[f].stride] =
          static_cast<unsigned char>(password.at(3 + i));
    }
  }
  const std::vector<std::string> found = copiesInMemory({&password});
  for (const Form& form : kForms) {
    EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](const std::string& copy) {
      return copy.rfind(form.name, 0) == 0;
    })) << form.name;
  }
  ::explicit_bzero(planted.data(), planted.size());
  EXPECT_TRUE(copiesInMemory({&password}).empty());
}

TEST_F(TypedPasswordMemoryTest, ATypedPasswordLeavesNoCopyOnceItsDigestIsMade) {
  const MaskedPassword login, first, changedFrom, changedTo;

  // The login dialog, with the password right.
  CommonModule::adminPasswordHash = login.digest();
  AdminPasswordDialog* loginDialog = AdminPasswordDialog::instance();
  ASSERT_TRUE(runModal(loginDialog, [&] {
    loginDialog->AdminPasswordTextbox()->setFocus();
    login.typeInto(loginDialog->AdminPasswordTextbox());
    QTest::keyClick(loginDialog->AdminPasswordTextbox(), Qt::Key_Return);
  }));
  EXPECT_TRUE(CommonModule::isAdminLoggedIn);
  MainWindow::instance()->Hide();

  // The first-run form, as the start-up prepares it.
  SetAdminPasswordDialog* dialog = SetAdminPasswordDialog::instance();
  CommonModule::adminPasswordHash.clear();
  dialog->OldPasswordTitleLabel()->setVisible(false);
  dialog->OldPasswordTextField()->setVisible(false);
  dialog->CancelButton()->setVisible(false);
  dialog->DoneButton()->setText(QStringLiteral("Quit"));
  ASSERT_TRUE(runModal(dialog, [&] {
    first.typeInto(dialog->NewPasswordTextField());
    dialog->DoneButton()->click();
  }));
  EXPECT_EQ(CommonModule::adminPasswordHash, first.digest());

  // The change form from the Admin menu: the old password, then the new one.
  CommonModule::adminPasswordHash = changedFrom.digest();
  QTimer::singleShot(0, dialog, [&] {
    changedFrom.typeInto(dialog->OldPasswordTextField());
    changedTo.typeInto(dialog->NewPasswordTextField());
    dialog->DoneButton()->click();
    if (dialog->isVisible()) dialog->Hide();
  });
  ASSERT_TRUE(MainWindow::instance()->handleMenuItem(QStringLiteral("AdminChangePassword")));
  EXPECT_EQ(CommonModule::adminPasswordHash, changedTo.digest());

  const std::vector<std::string> copies =
      copiesInMemory({&login, &first, &changedFrom, &changedTo});
  for (const std::string& copy : copies) ADD_FAILURE() << "a copy of a typed password: " << copy;
}

// Pasted, dropped or committed by an input method, the password reaches the line edit in one
// edit, which records each of its characters in an undo record of its own before the field
// takes it. The text itself stays where the clipboard, the drop or the input method had it
// (only those undo records are looked for), and each way gets a field made as the dialogs
// make theirs, with no edit before it.
TEST_F(TypedPasswordMemoryTest, APasswordPutInByOneEditLeavesNoUndoRecordsOfIt) {
  const struct {
    const char* name;
    void (*put)(QWidget*, const QString&);
  } ways[] = {
      {"pasted", testsupport::pasteWithShortcut},
      {"dropped", testsupport::drop},
      {"from an input method", testsupport::commitFromInputMethod},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    const MaskedPassword password;
    framework::TextField field;
    passwordfields::makeMasked(&field, MaskedPassword::kLength);
    QString whole = password.text();
    way.put(&field, whole);
    CommonModule::wipeText(whole);
    ASSERT_EQ(field.Text().size(), MaskedPassword::kLength);
    EXPECT_EQ(passwordfields::digestOfTyped(&field), password.digest());

    const std::vector<std::string> copies = copiesInMemory({&password}, kUndoRecords);
    for (const std::string& copy : copies) ADD_FAILURE() << "a copy of the password: " << copy;
  }
}

// Each edit moves a password field's text to new storage and lets go of the old: what is let go
// of holds none of the text, which the allocator would otherwise hand out with the text still
// in it. The storage is found through the text the field hands out, which shares it, and read
// just after each key through /proc/self/mem, which reads storage let go of as the kernel
// sees it, untouched by the sanitizers.
TEST_F(TypedPasswordMemoryTest, TheStorageAPasswordFieldLetsGoOfHoldsNoneOfTheText) {
  const MaskedPassword password;
  framework::TextField field;
  passwordfields::makeMasked(&field, MaskedPassword::kLength);
  const auto storage = [&field] {
    const QString shared = field.Text();
    return std::pair{reinterpret_cast<quintptr>(shared.constData()), shared.size()};
  };
  const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(mem, 0);
  int moves = 0;
  for (qsizetype typed = 0; typed < MaskedPassword::kLength; ++typed) {
    const auto [before, units] = storage();
    QTest::keyClick(&field, password.at(typed));
    if (storage().first == before || units == 0) continue;
    ++moves;
    std::array<unsigned char, 2 * MaskedPassword::kLength> left{};
    ASSERT_EQ(::pread(mem, left.data(), size_t(units) * 2, off_t(before)), units * 2);
    EXPECT_FALSE(password.standsAt(left.data(), 2, 1, 0, units))
        << "the first " << units << " characters left where the field let go of them";
  }
  ::close(mem);
  // Otherwise nothing was looked at.
  EXPECT_GT(moves, 0);
  field.setText(QString());
}

}  // namespace
