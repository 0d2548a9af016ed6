"""The error the plug-in raises."""


class Error(RuntimeError):
    """A host error from the plug-in.

    ``identifier`` names the error (for example
    ``"ZORBEL:read:readCancelled"``) and ``message`` says what happened,
    both exactly as the plug-in gave them.
    """

    identifier: str
    message: str

    def __init__(self, identifier: str, message: str) -> None:
        super().__init__(identifier, message)
        self.identifier = identifier
        self.message = message

    def __str__(self) -> str:
        return f"{self.message} ({self.identifier})"


# Shown and pickled under the package's public name.
Error.__module__ = "quarryflow"
