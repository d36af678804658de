"""Rewrites a settings file as another app of the family would, under the folder's
".settings.lock": `settings_writer.py FILE STEP...`, each step one of
  rename JSON   the whole text into a temporary sibling, moved over the file
  inplace JSON  the file itself cut and written again
  churn N       N other files made and removed in the same folder (3 events each)
"""
import fcntl
import os
import sys


def locked(folder):
    fd = os.open(os.path.join(folder, ".settings.lock"), os.O_RDWR | os.O_CREAT, 0o600)
    fcntl.flock(fd, fcntl.LOCK_EX)
    return fd


def main(argv):
    target = argv[1]
    folder = os.path.dirname(target)
    os.makedirs(folder, exist_ok=True)
    steps = argv[2:]
    while steps:
        step, value = steps[0], steps[1]
        steps = steps[2:]
        if step == "churn":
            for i in range(int(value)):
                name = os.path.join(folder, "churn-%d" % i)
                open(name, "w").close()
                os.remove(name)
            continue
        lock = locked(folder)
        try:
            if step == "rename":
                temporary = os.path.join(folder, ".tmpwrite")
                with open(temporary, "w") as out:
                    out.write(value)
                    out.flush()
                    os.fsync(out.fileno())
                os.rename(temporary, target)
            elif step == "inplace":
                with open(target, "w") as out:
                    out.write(value)
            else:
                raise SystemExit("unknown step " + step)
        finally:
            fcntl.flock(lock, fcntl.LOCK_UN)
            os.close(lock)


if __name__ == "__main__":
    main(sys.argv)
