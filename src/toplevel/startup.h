// Program start, the outer loop and the ways the program ends.
#pragma once

#include <string>
#include <vector>

namespace vorle {

// Runs the whole program; returns the exit status.
int vorle_main(int argc, char** argv);

// Closes the transcript, finishes the console and ends the program with
// status 0.
[[noreturn]] void wrap_up();
// The same with a chosen exit status (lost output still makes it 1 when it
// would be 0).
[[noreturn]] void wrap_up(int status);

struct StartupState {
  std::string workspace = "vorle.wks";  // empty: no restore
  bool transcript_given = false;
  std::string transcript;
  bool verbose = false;
  bool fresh = true;
  bool initializing = true;             // steps before the outer loop
  std::vector<std::string> arguments;   // argv, program name first
};
extern StartupState startup;

// Hooks that later subsystems fill in; each is a no-op until then.
bool restore_default_workspace(const std::string& name);
// Installs the image a RESTORE left waiting, once the stack has unwound.
void finish_restore();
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
