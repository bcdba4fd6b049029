// Program start, the outer loop and the ways the program ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorle {

// Runs the whole program; returns the exit status.
int vorle_main(int argc, char** argv);

// Closes the transcript, finishes the console and ends the program with
// status; a status of 0 becomes 1 when output was lost.
[[noreturn]] void wrap_up(int status = 0);

struct StartupState {
  std::string workspace = "vorle.wks";  // empty: no restore
  bool transcript_given = false;
  std::string transcript;
  bool verbose = false;
  bool fresh = true;
  bool initializing = true;             // steps before the outer loop
  std::vector<std::string> arguments;   // argv, program name first
  // The position of "--" in arguments: the arguments after it are neither
  // switches nor files, only the program's own (in *COMMAND-LINE*).
  size_t end_of_options = SIZE_MAX;
};
extern StartupState startup;

// The steps of start-up.
void build_initial_environment();
// Sets *COMMAND-LINE* from startup.arguments.
void set_command_line();
void load_init_file();
void run_startup_functions();
void load_command_line_files();
void open_transcript();
void reset_after_abort();
void top_level_loop();
// One turn of the outer loop: the function in *TOP-LEVEL-LOOP*, or the
// built-in loop when the variable is unbound or builtin is set (the
// function kept coming back without reading anything).
void outer_loop_step(bool builtin);

}  // namespace vorle
