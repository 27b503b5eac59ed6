"""kelvareth-stamp: the stamping command, stamp.py of the stub archive. The
package's own stubs are where kelvareth_launcher.stub_path() says."""
import sys

from . import stamp


def main(argv=None):
    return stamp.main(sys.argv[1:] if argv is None else list(argv))


if __name__ == "__main__":
    sys.exit(main())
