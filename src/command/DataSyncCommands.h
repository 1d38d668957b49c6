// "KDReadData" and "KDWriteData": download and upload of a user's synchronised data.
#pragma once

class MyHTTPServerRequestContext;

namespace commandservice {
struct CommandRequest;

// Sends the user's stored data (empty before the first upload) with the time it was stored.
void readData(MyHTTPServerRequestContext& context, const CommandRequest& request);
// Stores the request's "KDData" as the user's data, replacing what was there.
void writeData(MyHTTPServerRequestContext& context, const CommandRequest& request);

}  // namespace commandservice
