// "KDUserLogin": registers a desktop client's user and reports what changed.
#pragma once

class MyHTTPServerRequestContext;

namespace commandservice {
struct CommandRequest;

// Adds or updates the user row of the request's login and prints "NewRego", "UpdatedRego" or
// an error status. Prints nothing when a required element is empty.
void userLogin(MyHTTPServerRequestContext& context, const CommandRequest& request);

}  // namespace commandservice
