"""kelvareth-stamp: the stamping command, as stamp.py of the stub archive;
the stubs are the package's own unless another is given."""
import sys

from . import stamp


def main(argv=None):
    return stamp.main(sys.argv[1:] if argv is None else list(argv))


if __name__ == "__main__":
    sys.exit(main())
