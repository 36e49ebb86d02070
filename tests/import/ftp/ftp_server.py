#!/usr/bin/python3
# A small FTP server for the FTP import tests, on 127.0.0.1 with a free port.
# It prints "PORT <n>" once it listens, then serves ROOT to the user "reader"
# with the password "secret" until it is killed.
#
#   --drop NAME:BYTES:TIMES  the first TIMES transfers of NAME send BYTES
#                            bytes (after the resume offset) and then break
#                            the connection without a reply
#   --extra NAME             every name list also names NAME (a name no file
#                            system holds, such as "../x")
#   --rate BYTES             downloads send at most BYTES a second
import argparse
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

parser = argparse.ArgumentParser()
parser.add_argument("root")
parser.add_argument("--drop", action="append", default=[])
parser.add_argument("--extra", action="append", default=[])
parser.add_argument("--rate", type=int, default=0)
args = parser.parse_args()

drops = {}
for spec in args.drop:
    name, size, times = spec.rsplit(":", 2)
    drops[name] = [int(size), int(times)]


class CutProducer:
    """Gives BYTES of the file, then breaks the control connection."""

    def __init__(self, handler, fd, limit):
        self.handler = handler
        self.fd = fd
        self.file = fd  # the data channel asks for it
        self.left = limit

    def more(self):
        if self.left <= 0:
            # Nothing more is sent and no reply comes: the client sees the
            # connection break in the middle of the file.
            self.handler.close()
            return b""
        data = self.fd.read(min(8192, self.left))
        self.left -= len(data)
        if not data:
            self.handler.close()
        return data


class Handler(FTPHandler):
    def push_dtp_data(self, data, isproducer=False, file=None, cmd=None):
        if cmd == "RETR" and file is not None:
            name = os.path.basename(file.name)
            rule = drops.get(name)
            if rule and rule[1] > 0:
                rule[1] -= 1
                data = CutProducer(self, file, rule[0])
                isproducer = True
        return super().push_dtp_data(data, isproducer, file, cmd)

    def ftp_NLST(self, path):
        if not args.extra:
            return super().ftp_NLST(path)
        names = sorted(self.run_as_current_user(self.fs.listdir, path)) + args.extra
        self.push_dtp_data(("\r\n".join(names) + "\r\n").encode("utf8"), cmd="NLST")
        return path


authorizer = DummyAuthorizer()
authorizer.add_user("reader", "secret", args.root, perm="elr")
Handler.authorizer = authorizer
Handler.banner = "test server"
# sendfile() would send the whole file past the cutting producer.
Handler.use_sendfile = False
if args.rate:
    ThrottledDTPHandler.write_limit = args.rate
    Handler.dtp_handler = ThrottledDTPHandler

import logging

logging.basicConfig(level=logging.ERROR)
server = FTPServer(("127.0.0.1", 0), Handler)
print("PORT %d" % server.address[1], flush=True)
sys.stdout.flush()
server.serve_forever()
