// The program entry: runs the interpreter on a thread with a native stack
// large enough for the stack budget of the evaluator.
#include "host/host.h"
#include "kernel/errors.h"
#include "toplevel/startup.h"

#include <pthread.h>

#include <cstdio>

namespace {

struct Args {
  int argc;
  char** argv;
  int status;
};

void* run(void* p) {
  auto* a = static_cast<Args*>(p);
  a->status = vorle::vorle_main(a->argc, a->argv);
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  Args args{argc, argv, 0};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // The budget plus room for the error path and the sanitizers' larger frames.
  pthread_attr_setstacksize(&attr, static_cast<size_t>(vorle::NATIVE_STACK_BUDGET) * 2);
  pthread_t thread;
  if (pthread_create(&thread, &attr, run, &args) != 0) {
    std::fputs("error: insufficient memory\n", stderr);
    return vorle::EXIT_FATAL_ERROR;
  }
  pthread_join(thread, nullptr);
  return args.status;
}
