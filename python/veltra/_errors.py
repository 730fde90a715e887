"""The exception and warning classes of host messages, and the one place an identifier picks its class.

Every host error is a ``HostError``; where a built-in exception fits, the class raised mixes it
in, so that ``except FileNotFoundError`` (or ``ValueError``, ...) catches what it should:

    HostFileNotFoundError  (FileNotFoundError)  a file that is not there
    HostPermissionError    (PermissionError)    a file the user may not read or write
    HostIsADirectoryError  (IsADirectoryError)  a folder where a file belongs
    HostValueError         (ValueError)         a bad value: a region, a number, a name
    HostTypeError          (TypeError)          a value of the wrong type
    HostMemoryError        (MemoryError)        more memory than the machine can give
    HostIndexError         (IndexError)         a key (an image number, an element) out of range
"""

import errno as _errno


class HostError(Exception):
    """An error raised by the host or a module, under its message identifier.

    ``identifier`` is the message identifier ("VELTRA:pictdata:pixload:indexNotInRange"; empty
    when the error has none), ``message`` the catalog's text with the arguments filled in, and
    ``arguments`` the message's arguments in order (ints and strs; a file name as Python spells
    it, undecodable bytes as lone surrogates).
    """

    def __init__(self, identifier, message, arguments=()):
        super().__init__(message)
        self.identifier = identifier
        self.message = message
        self.arguments = tuple(arguments)

    def __str__(self):
        return f"{self.identifier}: {self.message}" if self.identifier else self.message

    def __reduce__(self):
        # Rebuilt whole in another process (a Dask worker's error reaches the client as itself).
        return (type(self), (self.identifier, self.message, self.arguments), self.__dict__)


class _HostOSError(HostError):
    """A HostError that is also an OSError: ``errno`` and ``filename`` as OSError has them."""

    _errno = None

    def __init__(self, identifier, message, arguments=()):
        super().__init__(identifier, message, arguments)
        self.errno = self._errno
        self.strerror = message
        # The file is the message's first text argument, by the catalog's convention.
        self.filename = next((a for a in self.arguments if isinstance(a, str)), None)


class HostFileNotFoundError(_HostOSError, FileNotFoundError):
    """A file to read that is not there (or cannot be opened at all)."""

    _errno = _errno.ENOENT


class HostPermissionError(_HostOSError, PermissionError):
    """A file the user may not read, write or keep as it was."""

    _errno = _errno.EACCES


class HostIsADirectoryError(_HostOSError, IsADirectoryError):
    """A folder named where a file belongs."""

    _errno = _errno.EISDIR


class HostValueError(HostError, ValueError):
    """A value the host refuses: a region, a number, a name out of what it takes."""


class HostTypeError(HostError, TypeError):
    """A value of a type the host or a module does not take there."""


class HostMemoryError(HostError, MemoryError):
    """An array larger than the machine can give at that moment."""


class HostIndexError(HostError, IndexError):
    """A key out of range: an image number past the file's last, an element past the end."""


class HostWarning(UserWarning):
    """A warning a module gave; ``identifier``, ``message`` and ``arguments`` as for HostError.

    Filter them like any warning: ``warnings.simplefilter("ignore", veltra.HostWarning)``.
    """

    def __init__(self, identifier, message, arguments=()):
        super().__init__(f"{identifier}: {message}")
        self.identifier = identifier
        self.message = message
        self.arguments = tuple(arguments)

    def __reduce__(self):
        return (type(self), (self.identifier, self.message, self.arguments), self.__dict__)


# Identifiers whose class is not plain HostError. A missing file has one identifier wherever
# a TIFF file is opened outside the pixload module (VELTRA:tiffgwutils:fileNotFound: the
# directory listing, the reader library); the module keeps its own unableToOpenFile, which
# covers every way its open can fail and is raised as a missing file.
_CLASSES = {
    HostFileNotFoundError: [
        "VELTRA:pictdata:pixload:unableToOpenFile",
        "VELTRA:tiffgwutils:fileNotFound",
        "VELTRA:screenforge:packsaver:cannotReadDataFile",
    ],
    HostPermissionError: [
        "VELTRA:tiffgwutils:permissionDenied",
        "VELTRA:safewrite:notWritable",
        "VELTRA:safewrite:ownershipNotKept",
        "VELTRA:python:storeReadOnly",
    ],
    HostIsADirectoryError: [
        "VELTRA:tiffgwutils:isADirectory",
    ],
    HostValueError: [
        "VELTRA:pictdata:pixload:invalidPixelRegion",
        "VELTRA:hv:invalidFieldName",
        "VELTRA:python:inexactInteger",
        "VELTRA:python:badOutputCount",
        "VELTRA:python:emptyRegion",
        "VELTRA:python:negativeRegion",
        "VELTRA:python:recursiveValue",
        "VELTRA:python:nestedTooDeep",
        "VELTRA:python:badValue",
        "VELTRA:python:badChunks",
        "VELTRA:python:badMaxworkers",
        "VELTRA:python:badOrder",
        "VELTRA:python:noPages",
        "VELTRA:python:outMismatch",
        "VELTRA:python:outReadOnly",
        "VELTRA:python:pagesDiffer",
        "VELTRA:python:regionNeedsPlanes",
        "VELTRA:python:seriesTruncated",
        "VELTRA:python:imageDepthUnsupported",
        "VELTRA:python:planesCutShort",
        "VELTRA:python:zeroStep",
    ],
    HostTypeError: [
        "VELTRA:hv:notText",
        "VELTRA:hv:notScalar",
        "VELTRA:hv:notStruct",
        "VELTRA:hv:notCell",
        "VELTRA:hv:notFunctionHandle",
        "VELTRA:python:unsupportedValue",
        "VELTRA:python:unsupportedDtype",
        "VELTRA:python:fieldNameNotText",
        "VELTRA:python:badRegion",
        "VELTRA:python:notAnInteger",
        "VELTRA:python:notText",
        "VELTRA:screenforge:packsaver:commandNotText",
        "VELTRA:screenforge:packsaver:inputNotText",
        "multimedia:audiofile:CommandNotText",
        "multimedia:videofile:CommandNotText",
        "VELTRA:python:badAxis",
        "VELTRA:python:badKey",
        "VELTRA:python:badOut",
        "VELTRA:python:badSource",
        "VELTRA:python:notCallable",
    ],
    HostMemoryError: [
        "VELTRA:hv:outOfMemory",
        "VELTRA:pictdata:pixload:outOfMemory",
        "VELTRA:pictdata:validate:outOfMemory",
    ],
    HostIndexError: [
        "VELTRA:pictdata:pixload:indexNotInRange",
        "VELTRA:pictdata:pixload:invalidDirIndex",
        "VELTRA:hv:indexOutOfRange",
        "VELTRA:python:axisIndexOutOfRange",
        "VELTRA:python:levelOutOfRange",
        "VELTRA:python:pageOutOfRange",
        "VELTRA:python:seriesOutOfRange",
    ],
}
_BY_IDENTIFIER = {identifier: cls for cls, identifiers in _CLASSES.items() for identifier in identifiers}


def error_class(identifier):
    """The class a host error of ``identifier`` is raised as: a HostError subclass."""
    return _BY_IDENTIFIER.get(identifier, HostError)


def host_error(identifier, message, arguments=()):
    """The exception for a host error, of the class its identifier picks."""
    return error_class(identifier)(identifier, message, arguments)
