// A fixture that never ends on its own: it says it is waiting, then sleeps
// until a signal ends it, for the fixture runner's deadline.
#include <signal.h>
#include <unistd.h>

int main() {
  static const char text[] = "waiting\n";
  if (::write(1, text, sizeof text - 1) < 0) return 1;
  // Handled signals other than the fatal ones do not end the wait.
  ::signal(SIGTERM, SIG_IGN);
  for (;;) ::pause();
}
