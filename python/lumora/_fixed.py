"""Objects whose settings are given once, at construction: the native side
takes its copy then, so a setting assigned later would change nothing.
Assigning one raises AttributeError instead of being silently ignored."""


def setting(name, doc=None):
    """A read-only property of the setting as it is in effect."""
    return property(lambda self: self._given[name], doc=doc)


class Fixed:
    """Keeps the settings in `_given` (the constructor's keywords, checked
    and normalized) for the properties, repr and pickling. Names starting
    with an underscore are the object's own state."""

    def _fix(self, given):
        object.__setattr__(self, "_given", given)

    def __setattr__(self, name, value):
        if name.startswith("_"):
            object.__setattr__(self, name, value)
            return
        kind = type(self).__name__
        if name in self._given:
            raise AttributeError(f"{kind}.{name} is fixed at construction; make a new "
                                 f"{kind}(..., {name}=...)")
        raise AttributeError(f"{kind} has no setting {name!r}")

    def __delattr__(self, name):
        raise AttributeError(f"{type(self).__name__}.{name} cannot be deleted")

    def __getstate__(self):
        return self._given

    def __setstate__(self, state):
        self.__init__(**state)

    def __repr__(self):
        shown = ", ".join(f"{k}=<table>" if k == "lut" and v is not None else f"{k}={v!r}"
                          for k, v in self._given.items())
        return f"{type(self).__name__}({shown})"
