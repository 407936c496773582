// Helpers the file commands share for their prompts and messages.
#pragma once

// Reads the answer to a prompt just printed. At end of input the prompt's
// line is ended and false returned.
bool read_answer(char* buf, int size, int* len);

// Prints a message whose one "%s" is a typed name, however long the name:
// the formatted output of the program is bounded, a name need not be.
void out_named(const char* fmt, const char* name);
