import sys

from . import ENGINES, session_class

what = sys.argv[1:] and sys.argv[1]
if what == "names":
    print("\n".join(ENGINES))
elif what == "cases":
    print("\n".join(f"{e} {c}" for e in ENGINES for c in session_class(e).cases))
elif what == "packages":
    print("\n".join(sorted({p for e in ENGINES for p in session_class(e).packages})))
else:
    print(sys.modules[__package__].__doc__, file=sys.stderr)
    sys.exit(2)
