// Helpers the file commands share for their prompts and messages.
#pragma once

// Reads the answer to a prompt just printed. At end of input the prompt's
// line is ended and false returned.
bool read_answer(char* buf, int size, int* len);

// Reads a file name at a prompt just printed; false when the prompt is
// cancelled: end of input, or a line that is only ESC.
bool read_file_name(char* buf, int size, int* len);

// A name the file commands may open: not empty and without control bytes,
// which a typed ESC or cursor key would otherwise put into a new file's name.
bool file_name_usable(const char* name);

// Prints a message whose one "%s" is a typed name, however long the name:
// the formatted output of the program is bounded, a name need not be. The
// name, in the locale's code, is shown as the screen's Shift_JIS.
void out_named(const char* fmt, const char* name);
