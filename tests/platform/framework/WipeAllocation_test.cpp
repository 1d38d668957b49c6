// Overwriting a secret where it lies: the whole allocation, before and after the text, in
// every holder that shares it; storage the program does not own is left alone.
#include "platform/framework/WipeAllocation.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Whether all bytes from first to last are zero.
bool allZero(const void* first, const void* last) {
  return std::all_of(static_cast<const char*>(first), static_cast<const char*>(last),
                     [](char byte) { return byte == 0; });
}

TEST(WipeAllocation, OverwritesTheWholeAllocationInEveryHolder) {
  struct Case {
    const char* name;
    qsizetype cutAtStart;  // units taken from the start: they stay in the allocation before it
    qsizetype cutAtEnd;    // units taken from the end: they stay after it
  };
  const Case cases[] = {{"whole", 0, 0}, {"cut at the end", 0, 4}, {"cut at the start", 4, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QString text = QString::fromLatin1("secret-word");
    text.remove(0, c.cutAtStart);
    text.chop(c.cutAtEnd);
    QByteArray bytes = QByteArray("secret-word");
    bytes.remove(0, c.cutAtStart);
    bytes.chop(c.cutAtEnd);
    const QString textHolder = text;
    const QByteArray bytesHolder = bytes;
    const QChar* textFirst = textHolder.constData() - text.data_ptr().freeSpaceAtBegin();
    const char* bytesFirst = bytesHolder.constData() - bytes.data_ptr().freeSpaceAtBegin();
    const qsizetype textUnits = text.data_ptr().constAllocatedCapacity();
    const qsizetype byteCount = bytes.data_ptr().constAllocatedCapacity();
    ASSERT_GE(textUnits, 11);
    ASSERT_GE(byteCount, 11);

    framework::wipeAllocation(text);
    framework::wipeAllocation(bytes);
    EXPECT_TRUE(allZero(textFirst, textFirst + textUnits));
    EXPECT_TRUE(allZero(bytesFirst, bytesFirst + byteCount));
    EXPECT_EQ(textHolder, QString(11 - c.cutAtStart - c.cutAtEnd, QChar(0)));
    EXPECT_EQ(text.size(), textHolder.size());
  }
}

TEST(WipeAllocation, LeavesStorageOfNoHolderAlone) {
  QString literal = QStringLiteral("literal");
  framework::wipeAllocation(literal);
  EXPECT_EQ(literal, QLatin1String("literal"));
  QString empty;
  framework::wipeAllocation(empty);
  EXPECT_TRUE(empty.isEmpty());
  QByteArray raw = QByteArray::fromRawData("raw", 3);
  framework::wipeAllocation(raw);
  EXPECT_EQ(raw, "raw");
}

}  // namespace
