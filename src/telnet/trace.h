// The negotiation traces, printed only while the user has them on.
#pragma once

#include "telnet/telnet.h"

// Formats text with printf arguments (%d, %s) and hands it to the sink.
void telnet_trace(const telnet_ctx& t, telnet_sink& sink, const char* text, ...)
    __attribute__((format(printf, 3, 4)));
