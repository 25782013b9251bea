# The peer of the inbox benchmark: Python's mailbox and email packages reading every message of
# an mbox and decoding its headers and every text part.
import email.header
import mailbox
import sys

count = 0
for message in mailbox.mbox(sys.argv[1], create=False):
    count += 1
    for name in ("From", "To", "Subject"):
        value = message.get(name)
        if value is not None:
            str(email.header.make_header(email.header.decode_header(value)))
    message.get("Date")
    for part in message.walk():
        if part.get_content_maintype() != "text":
            continue
        payload = part.get_payload(decode=True) or b""
        payload.decode(part.get_content_charset() or "utf-8", "replace")
print(count, "messages")
