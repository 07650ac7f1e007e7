#include "platform/OpenFiles.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <ctime>

namespace platform {

namespace {

constexpr qint64 kNsPorSegundo = 1000000000;

qint64 ns(const timespec& t) { return qint64(t.tv_sec) * kNsPorSegundo + t.tv_nsec; }

// The clock the kernel stamps file times with: a change made after this
// reading never carries an earlier time.
qint64 relojDeArchivos() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME_COARSE, &t);
  return ns(t);
}

}  // namespace

WritersSnapshot takeWritersSnapshot() {
  WritersSnapshot s;
  s.takenNs = relojDeArchivos();
  const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) {
    s.hiddenProcesses = 1;
    return s;
  }
  DIR* procesos = ::fdopendir(proc);
  if (!procesos) {
    ::close(proc);
    s.hiddenProcesses = 1;
    return s;
  }
  char ruta[300];
  // Every process tree has a process 1: when it is not listed, /proc hides
  // other users' processes altogether (hidepid).
  bool vistoElPrimero = false;
  while (const dirent* p = ::readdir(procesos)) {
    if (p->d_name[0] < '0' || p->d_name[0] > '9') continue;
    if (p->d_name[0] == '1' && p->d_name[1] == '\0') vistoElPrimero = true;
    std::snprintf(ruta, sizeof ruta, "%s/fd", p->d_name);
    const int fd = ::openat(proc, ruta, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      // ENOENT: it ended meanwhile.
      if (errno == EACCES || errno == EPERM) ++s.hiddenProcesses;
      continue;
    }
    DIR* manejadores = ::fdopendir(fd);
    if (!manejadores) {
      ::close(fd);
      continue;
    }
    while (const dirent* m = ::readdir(manejadores)) {
      if (m->d_name[0] == '.') continue;
      // The link's own permission bits are the handle's access mode (what
      // `ls -l /proc/<pid>/fd` shows, the same as the flags in fdinfo), read
      // without touching the file; only a handle open for writing is
      // followed to its file.
      struct stat enlace {};
      if (::fstatat(fd, m->d_name, &enlace, AT_SYMLINK_NOFOLLOW) != 0 || !(enlace.st_mode & S_IWUSR)) continue;
      struct stat archivo {};
      if (::fstatat(fd, m->d_name, &archivo, 0) == 0 && S_ISREG(archivo.st_mode))
        s.files.insert(qMakePair(quint64(archivo.st_dev), quint64(archivo.st_ino)));
    }
    ::closedir(manejadores);
  }
  ::closedir(procesos);
  if (!vistoElPrimero) ++s.hiddenProcesses;
  return s;
}

// A process that holds the file open for writing now either opened it before
// the snapshot began, and the snapshot saw it, or after. Opened after, it
// changed the file's status time when it created, truncated or wrote the
// file, so a file changed at or after the snapshot's start gets a new
// snapshot (a time of whole seconds may be rounded down by the file system:
// two seconds of margin then). What the snapshot cannot show is a program
// that opened an old file since and has written nothing yet; the age bound
// keeps that window within the caller's settle time. A file found open in an
// older snapshot is looked at again, since its writer may have closed it.
bool OpenForWriting::held(const QString& path, qint64 maxAgeMs) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const auto id = qMakePair(quint64(st.st_dev), quint64(st.st_ino));
  const qint64 margen = st.st_ctim.tv_nsec == 0 ? 2 * kNsPorSegundo : 0;
  const bool vieja = !age_.isValid() || age_.elapsed() >= maxAgeMs || ns(st.st_ctim) + margen >= snapshot_.takenNs ||
                     relojDeArchivos() < snapshot_.takenNs;
  if (vieja) refresh();
  if (!snapshot_.files.contains(id)) return false;
  if (vieja) return true;
  refresh();
  return snapshot_.files.contains(id);
}

void OpenForWriting::refresh() {
  snapshot_ = takeWritersSnapshot();
  age_.start();
}

}  // namespace platform
