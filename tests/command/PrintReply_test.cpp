// The reply body as the engine receives it: a body printed earlier stays as it was while later
// replies are built, whether the engine still holds it or has let it go.
#include <gtest/gtest.h>

#include <memory>

#include "command/CommandRequest.h"
#include "common/Ciphers.h"
#include "common/TaggedText.h"
#include "http/MyHTTPServerRequestContext.h"

namespace {

using commandservice::ReplyFields;

QByteArray deepCopy(const QByteArray& bytes) { return QByteArray(bytes.constData(), bytes.size()); }

// The plain tagged text inside a body "<Data>envelope</Data>\r".
QByteArray opened(const QByteArray& body) {
  const QByteArray envelope = CommonModule::TaggedBytes(body).valueUtf8(QLatin1StringView("Data"));
  return CommonModule::decryptKDSCommandUtf8(envelope);
}

TEST(PrintReply, EarlierBodiesStayAsPrinted) {
  ReplyFields large;
  large.setValue(QStringLiteral("KDSData"), QByteArray(300 * 1024, 'x'));
  large.setValue(QStringLiteral("KDSStatus"), QStringLiteral("ReadSuccess"));
  ReplyFields small;
  small.setValue(QStringLiteral("KDSStatus"), QStringLiteral("Error 1"));

  auto first = std::make_unique<MyHTTPServerRequestContext>();
  commandservice::printReply(*first, large);
  const QByteArray firstBody = deepCopy(first->Buffer);
  EXPECT_EQ(opened(firstBody), CommonModule::dictionaryToTagsUtf8(large));

  // The engine still sends the first body while the second reply is built.
  MyHTTPServerRequestContext second;
  commandservice::printReply(second, small);
  EXPECT_EQ(first->Buffer, firstBody);
  EXPECT_EQ(opened(second.Buffer), CommonModule::dictionaryToTagsUtf8(small));
  const QByteArray secondBody = deepCopy(second.Buffer);

  // Both sent and released: the next replies are whole and leave the others alone.
  first.reset();
  MyHTTPServerRequestContext third;
  commandservice::printReply(third, large);
  EXPECT_EQ(third.Buffer, firstBody);
  EXPECT_EQ(second.Buffer, secondBody);
  auto fourth = std::make_unique<MyHTTPServerRequestContext>();
  commandservice::printReply(*fourth, small);
  EXPECT_EQ(fourth->Buffer, secondBody);
  EXPECT_EQ(third.Buffer, firstBody);

  // The last body released: its room serves the next reply, which must not keep any of the
  // bytes printed there before, whether the new body is longer or shorter than the old one.
  fourth.reset();
  auto fifth = std::make_unique<MyHTTPServerRequestContext>();
  commandservice::printReply(*fifth, large);
  EXPECT_EQ(fifth->Buffer, firstBody);
  EXPECT_EQ(third.Buffer, firstBody);
  EXPECT_EQ(second.Buffer, secondBody);
  fifth.reset();
  MyHTTPServerRequestContext sixth;
  commandservice::printReply(sixth, small);
  EXPECT_EQ(sixth.Buffer, secondBody);
  EXPECT_EQ(third.Buffer, firstBody);
  EXPECT_EQ(second.Buffer, secondBody);
}

}  // namespace
