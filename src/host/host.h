// The host layer: the only module that talks to the operating system.
//
// It keeps the table of open files addressed by small integer handles,
// opens files by canonical name, along the search path or with a backup,
// reads and writes characters of text files, measures time, drives the
// terminal mode of standard input, and runs shell commands.  The console
// (line editor, output buffer, break check) is declared in host/console.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace vorle {

// What the host needs from the levels above it, installed by the top level:
// a collection (it closes the files of unreachable streams, so a full file
// table is collected once before opening fails) and the signalling of the
// host's own errors.  The fail hook never returns; until it is installed a
// failure ends the program with a message.
enum class HostFailure { insufficient_memory, too_many_open_files };
struct HostHooks {
  void (*collect)();
  void (*fail)(HostFailure failure);
};
extern HostHooks host_hooks;

// The file table: handles 0 to 12.  Handles 0, 1 and 2 are standard input,
// standard output and the console (standard error).
constexpr int HOST_FILES = 13;

// Search-path candidates longer than this are not tried.
constexpr int HOST_PATH_CANDIDATE_MAX = 255;

// The native stack the evaluator may use, counted down from
// native_stack_base.  The program runs on a thread with twice this stack;
// when the system refuses so large a stack, start-up asks for smaller ones
// (down to NATIVE_STACK_SMALLEST) and the budget is half of what it got.
// Builds with asserts have larger frames and ask for a larger stack, so that
// a runaway recursion meets the same limit first as in a release build; the
// GC-stress build, whose evaluation and argument stacks keep their classic
// sizes, needs far less (and its sanitizers are slow to set up a large one).
#if defined(VORLE_GC_STRESS)
constexpr long NATIVE_STACK_WANTED = 256L * 1024 * 1024;
#elif defined(NDEBUG)
constexpr long NATIVE_STACK_WANTED = 512L * 1024 * 1024;
#else
constexpr long NATIVE_STACK_WANTED = 1024L * 1024 * 1024;
#endif
constexpr long NATIVE_STACK_SMALLEST = 4L * 1024 * 1024;
extern long native_stack_budget;
extern char* native_stack_base;

// Found by host_init.
extern bool stdin_is_terminal;
extern bool stdout_is_terminal;
// Standard input is a terminal driven by a line-oriented client (TERM is
// "dumb", or INSIDE_EMACS is set outside Emacs's terminal emulators): the
// program leaves the terminal's mode alone, does not echo or edit, reads
// lines as the client sends them and takes SIGINT as Ctrl-C.  Prompts are
// printed as at any terminal (stdin_is_terminal stays true).
extern bool line_client;

// The transcript file's handle, -1 when none is open.
extern int transcript_handle;
// Characters taken from standard input so far (through any stream); the
// outer loop uses it to tell a loop that makes progress from one that fails
// at once for ever.
extern uint64_t stdin_characters_read;

// Set once output to standard output or to the transcript has been lost (a
// write, flush or close that failed, reported on the console); the program
// then ends with status 1.
extern bool host_output_lost;

// Puts /dev/null on any of the descriptors 0, 1 and 2 that the process was
// started without, so that no file opened later takes their place: standard
// output then fails on every write (so its loss is reported), while
// standard input reads as empty and console output goes nowhere.
void host_claim_standard_descriptors();

// Fills the three standard entries of the file table and frees the others
// (closing any that are still open).  Start-up calls it before anything else.
void host_files_init();

// Records the start time and the native stack base (stack_base, or the
// frame of host_init when null), prints the banner and "\n" on the console,
// empties the console line, detects the terminals, puts a terminal on
// standard input into raw mode and installs the handlers that restore it.
void host_init(const char* banner, char* stack_base = nullptr);
// Flushes the console output and restores the terminal mode.
void host_finish();

// Opens name in binary mode ("b" is appended to mode); returns the handle or
// -1.  May run a collection when no handle is free (so it may allocate) and
// signals "too many open files" when none is free after it.
int host_open(const char* name, const char* mode);
// Closes the file of a handle and frees the entry; an invalid or free handle
// is ignored.  The process's own standard streams are flushed, not closed.
// False when the output still buffered could not be written (or the close
// itself failed): the entry is freed all the same.
bool host_close(int handle);
// Closes the file of a stream that the collector freed.  Nobody is left to
// receive an error, so a failure is written on the console as a message.
void host_close_collected(int handle);
// Closes every file of the table above the standard entries and flushes
// standard output, writing a message on the console for each one whose
// output could not be written.  Used when the program ends.
void host_close_all();
// Writes buffered output of a handle; false when the write fails.
bool host_flush(int handle);
// Opens name for reading along the search path in VORLEPATH; -1 when
// nothing opens.
int host_path_open(const char* name);
// The backup name of a file name: its extension replaced by ".bak", or
// ".bak" appended.
std::string host_backup_name(const char* name);
// Renames the file to its backup name, removing an older backup first; true
// on success.
bool host_backup(const char* name);
// The canonical absolute name, whatever its length; false when it cannot be
// formed (a ".." above the root, or no current folder).
bool host_truename(const char* name, std::string& out);

// The file of a handle (nullptr when the handle is free or out of range) and
// its canonical name (nullptr likewise).
FILE* host_file(int handle);
const char* host_file_name(int handle);

// File positions in bytes.  host_tell gives -1 when the file has none (a
// pipe or a terminal); host_seek false when the move fails.  A seek first
// writes buffered output, so a caller that must not lose output calls
// host_flush before it.
enum class HostSeek { START, CURRENT, END };
int64_t host_tell(int handle);
bool host_seek(int handle, int64_t offset, HostSeek from);

// Names on the file system.  host_is_directory: the name is a directory;
// host_file_exists: it is something other than a directory.
// host_is_regular_file: an ordinary file (not a device, pipe or socket).
bool host_is_directory(const char* name);
bool host_file_exists(const char* name);
bool host_is_regular_file(const char* name);
// Removes a file (never a directory).  ACCESS_DENIED when the system refused
// for lack of permission, FAILED for any other failure (the file missing
// above all).
enum class HostRemove { OK, ACCESS_DENIED, FAILED };
HostRemove host_delete_file(const char* name);

// Text input: the next byte with CR dropped; end of file gives -1.  Every
// other byte, 26 (Ctrl-Z) included, is an ordinary character.
int host_text_getc(int handle);
// The newlines that host_text_getc and host_text_read_line have taken from a
// file since it was opened (0 for an invalid handle).
int64_t host_text_lines(int handle);
// The next byte of a file without taking it (-1 at the end).
int host_peek_byte(int handle);
// Text output: writes c (a newline is a line feed alone on this host); false
// when the write fails.
bool host_text_putc(int c, int handle);
// Reads text up to and including the next newline (or to end of file),
// dropping CRs, into line without the newline.  LINE when a newline ended
// it, LAST when end of file did after some characters, END when end of file
// came first.
// PART when max characters came without a newline: the line goes on, and
// the next call reads more of it.
enum class HostLine { LINE, LAST, END, PART };
HostLine host_text_read_line(int handle, std::string& line, size_t max = SIZE_MAX);
// Binary input and output of one byte; host_byte_getc gives -1 at the end,
// host_byte_putc false when the write fails.
int host_byte_getc(int handle);
bool host_byte_putc(int c, int handle);

// Time in milliseconds: real time since start, and real time less the time
// spent waiting for keys.
int64_t real_time();
int64_t run_time();
// Waits for ms milliseconds (nothing for ms <= 0); the time counts as
// waiting time.
void host_sleep_ms(int64_t ms);
// Adds waiting time (raw_key).
void host_add_waited_time(int64_t ms);

// The machine's physical memory in bytes; 0 when it cannot be found.
int64_t host_physical_memory();

// One step of the Park-Miller minimal standard generator (seed 0 counts as
// 1), in 32-bit signed arithmetic.
int32_t host_random(int32_t seed);

// Terminal mode of standard input: raw (no line editing, no echo, no signal
// keys) while the program runs, the saved mode around shell commands and at
// exit.  Both are no-ops when standard input is not a terminal.
void terminal_set_raw();
void terminal_restore();
bool terminal_is_raw();

// True when the environment names a line-oriented client on the terminal:
// TERM is "dumb", or INSIDE_EMACS is set and names none of Emacs's terminal
// emulators (term, vterm, eat), which are full terminals.
bool terminal_client_is_line_oriented();
// For a line client: SIGINT is taken as Ctrl-C from then on (a flag the
// keyboard poll and the line reader look at).
void terminal_take_interrupts();

// Runs a shell command with the saved terminal mode in place; returns the
// command's status (its exit code, 128 + the signal when a signal ended it,
// -1 when it could not be run).
int host_system(const char* command);

}  // namespace vorle
