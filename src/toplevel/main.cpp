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
  // The budget plus room for the error path and the sanitizers' larger
  // frames; a system that refuses so much (a small ulimit -v) gets asked for
  // half as much, and the budget follows what was granted.
  for (long budget = vorle::NATIVE_STACK_WANTED; budget >= vorle::NATIVE_STACK_SMALLEST; budget /= 2) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, static_cast<size_t>(budget) * 2);
    vorle::native_stack_budget = budget;
    pthread_t thread;
    const int failed = pthread_create(&thread, &attr, run, &args);
    pthread_attr_destroy(&attr);
    if (failed) continue;
    pthread_join(thread, nullptr);
    return args.status;
  }
  std::fputs("error: insufficient memory\n", stderr);
  return vorle::EXIT_FATAL_ERROR;
}
