#pragma once
#include "lib/support_post.h"

namespace pos::platform {

// Posts JSON with libcurl: HTTPS with certificate and host-name checks (plain HTTP only to a
// loopback address), no user name or password in the address, no redirect followed, the
// request's time-outs and answer cap. Throws CommandError with the reason.
PostAnswer https_post(const JsonPost& request);

}  // namespace pos::platform
