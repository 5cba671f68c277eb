// A converter that does no work: it creates an empty target and exits 0, so
// a run over it measures what surrounds the conversions.
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) return 99;
  const int fd = open(argv[argc - 1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return 2;
  close(fd);
  return 0;
}
