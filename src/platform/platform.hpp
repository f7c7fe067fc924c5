// The few OS calls the document service needs. POSIX flavour in posix/.
#pragma once

namespace vesk::platform {}
