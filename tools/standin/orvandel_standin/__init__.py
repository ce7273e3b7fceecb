"""Stand-in of the Orvandel platform server, for tests and demos.

The package speaks the client's wire formats from its own code: the handshake, the
length-prefixed JSON frames with their attachments, the JSON value forms, the binary
result-table stream and the error text form. Nothing here is meant to be deployed.
"""
