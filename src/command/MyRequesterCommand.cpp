// The command frame: request time, decryption, filter, dispatch, and the two commands that
// need no database.
#include "command/MyRequesterCommand.h"

#include "command/ClientTime.h"
#include "command/CommandNeighbours.h"
#include "command/CommandRequest.h"
#include "command/DataSyncCommands.h"
#include "command/IPRangeFilter.h"
#include "command/ServerIdentity.h"
#include "command/UserLoginCommand.h"
#include "common/Ciphers.h"
#include "common/CommonModule.h"
#include "http/MyHTTPServerRequestContext.h"
#include "platform/framework/LogText.h"
#include "platform/sysinfo/SystemInformation.h"

namespace {

using commandservice::CommandRequest;
using commandservice::ReplyFields;

void refuse(MyHTTPServerRequestContext& context, const CommandRequest& request,
            const QString& command) {
  ReplyFields reply;
  reply.setValue(QStringLiteral("KDSCmdReply"), command);
  reply.setValue(QStringLiteral("KDSTime"), request.timeText);
  reply.setValue(QStringLiteral("KDSStatus"), QStringLiteral("Error 4"));
  commandservice::printReply(context, reply);
  commandservice::logLine("ufo", QStringLiteral("User from IP address '") +
                                     commandservice::clientText(request.address) +
                                     QStringLiteral("' rejected by KD Server (filtered out)"));
}

void ping(MyHTTPServerRequestContext& context, const CommandRequest& request) {
  ReplyFields reply;
  reply.setValue(QStringLiteral("KDSCmdReply"), QStringLiteral("KDPing"));
  reply.setValue(QStringLiteral("KDSTime"), request.timeText);
  reply.setValue(QStringLiteral("KDSStatus"), QStringLiteral("PingSuccess"));
  commandservice::printReply(context, reply);
}

void serverValidate(MyHTTPServerRequestContext& context, const CommandRequest& request) {
  ReplyFields reply;
  reply.setValue(QStringLiteral("KDSCmdReply"), QStringLiteral("KDServerValidate"));
  reply.setValue(QStringLiteral("KDSTime"), request.timeText);
  reply.setValue(QStringLiteral("KDSStatus"), QStringLiteral("ValidateSuccess"));
  reply.setValue(QStringLiteral("KDSOrganization"), CommonModule::organisationName);
  reply.setValue(QStringLiteral("KDSIPAddress"), commandservice::serverIPAddress());
  reply.setValue(QStringLiteral("KDSComputerName"), sysinfo::computerName());
  reply.setValue(QStringLiteral("KDSComputerSignature"), commandservice::serverSignature());
  reply.setValue(QStringLiteral("KDSNextSyncPeriod"), CommonModule::syncPeriod);
  reply.setValue(QStringLiteral("KDSNews"), CommonModule::newsText);
  commandservice::printReply(context, reply);
  commandservice::logLine("uvs", QStringLiteral("User from IP address '") +
                                     commandservice::clientText(request.address) +
                                     QStringLiteral("' validated the KD Server"));
}

}  // namespace

void MyRequesterCommand::HandleRequest(MyHTTPServerRequestContext& context) {
  CommandRequest request;
  request.time = commandservice::requestTime();
  request.timeText = commandservice::clientTimeText(request.time);
  // An envelope is ASCII, taken as the body's bytes; any other character fails the Base64
  // decoding, in whatever encoding it comes.
  request.text = CommonModule::TaggedBytes(
      CommonModule::decryptKDSCommandUtf8(context.VariableUtf8(QStringLiteral("Data"))));
  const QString command = request.element(QLatin1StringView("KDCommand"));
  request.address = request.element(QLatin1StringView("KDIPAddress"));

  // The switch and the range are read afresh so that a change acts on the next request.
  if (commandservice::ipRangeFilterIsOn() &&
      !(commandservice::isAddressInRange(CommonModule::lockIPRange, request.address) &&
        commandservice::isPeerInRange(CommonModule::lockIPRange, context.RemoteAddress))) {
    refuse(context, request, command);
    return;
  }

  using commandservice::sameText;
  if (sameText(command, QStringLiteral("KDPing"))) {
    ping(context, request);
  } else if (sameText(command, QStringLiteral("KDServerValidate"))) {
    serverValidate(context, request);
  } else if (sameText(command, QStringLiteral("KDUserLogin"))) {
    commandservice::userLogin(context, request);
  } else if (sameText(command, QStringLiteral("KDReadData"))) {
    commandservice::readData(context, request);
  } else if (sameText(command, QStringLiteral("KDWriteData"))) {
    commandservice::writeData(context, request);
  } else {
    // The name is the client's: cut and escaped as in a log line, so that a long one cannot
    // hold the thread in the monitor's text layout (a line of 2 million characters took
    // minutes) and line breaks cannot add lines of the client's.
    CommonModule::monitorWriteMessage(QStringLiteral("Error: Unknown command: ") +
                                      framework::logClientText(command));
  }
  context.StatusCode = 200;
}
