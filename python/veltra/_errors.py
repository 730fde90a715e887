"""The exception and warning classes of host messages."""


class HostError(Exception):
    """An error raised by the host or a module, under its message identifier.

    ``identifier`` is the message identifier ("VELTRA:pictdata:pixload:indexNotInRange"; empty
    when the error has none), ``message`` the catalog's text with the arguments filled in, and
    ``arguments`` the message's arguments in order (ints and strs).
    """

    def __init__(self, identifier, message, arguments=()):
        super().__init__(f"{identifier}: {message}" if identifier else message)
        self.identifier = identifier
        self.message = message
        self.arguments = tuple(arguments)


class HostWarning(UserWarning):
    """A warning a module gave; ``identifier``, ``message`` and ``arguments`` as for HostError.

    Filter them like any warning: ``warnings.simplefilter("ignore", veltra.HostWarning)``.
    """

    def __init__(self, identifier, message, arguments=()):
        super().__init__(f"{identifier}: {message}")
        self.identifier = identifier
        self.message = message
        self.arguments = tuple(arguments)
