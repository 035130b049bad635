// tovrak-mount's run: its words read, the archive read, the mount made, then served until unmounted.
#pragma once

namespace mount {

// Exit codes as tovrak's: 0 done, 1 failed, 2 a usage error.
int run(int argc, char** argv);

} // namespace mount
