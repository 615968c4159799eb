#!/usr/bin/env python3
"""A client of the server's TCP protocol written with plain sockets: sends
every operation of the protocol and the broken frames, and checks that each
reply has the form the protocol gives it.

    client.py PORT DATA_FOLDER

Exit 0 when every reply was right; otherwise the wrong ones are printed.
"""
import base64
import json
import re
import socket
import struct
import sys

port, data = int(sys.argv[1]), sys.argv[2]
wrong = []


def b64(text):
    return base64.b64encode(text.encode("utf-8")).decode("ascii")


def recv_exact(s, n):
    out = b""
    while len(out) < n:
        chunk = s.recv(n - len(out))
        if not chunk:
            raise EOFError("closed")
        out += chunk
    return out


def send_frame(s, payload):
    s.sendall(struct.pack("<i", len(payload)) + payload)


def reply(s):
    (n,) = struct.unpack("<i", recv_exact(s, 4))
    return recv_exact(s, n).decode("utf-8") if n else ""


def connect():
    return socket.create_connection(("127.0.0.1", port), timeout=60)


B64 = r'[A-Za-z0-9+/]*={0,2}'
FORMS = {
    "empty": r"",
    "text": r'\{"Result": "' + B64 + r'"\}',
    "number": r'\{"Result": "-?[0-9]+"\}',
    "folder": r'\{"Result": "-?[0-9]+", "flExpertProcessed": "(True|False)"\}',
    "name": r'\{"Fam": "' + B64 + r'", "Name": "' + B64 + r'", "PName": "' + B64 + r'"\}',
    "fragment": r'\{"Result": "-?[0-9]+", "ProcessResult": "' + B64 + r'"\}',
}
FAILURE = r'\{"Exception" : \{"Code": "-1", "Text": "(' + B64 + r')"\}\}'

t, folder = b64("t"), b64(data)
operations = [
    ("GetPatientIDsList", {"str": t}, "text"),
    ("UpdatePatientFolder", {"PatientFolder": folder, "UpdateFiles": True, "UpdateSubFolders": False}, "empty"),
    ("CreatePatient", {"str": t}, "text"),
    ("ProcessMeasurementFolder", {"MeasurementFolder": folder}, "folder"),
    ("ConvertMeasurementUIDToTimeID", {"UID": b64("1")}, "text"),
    ("SetMeasurementDiagnosys", {"MeasurementID": 1, "Diagnosys": t, "ExpertName": t, "ExpertSignature": t}, "empty"),
    ("GetMeasurementDiagnosys", {"MeasurementID": 1}, "text"),
    ("UploadNewCGMs", {"MeasurementID": folder}, "empty"),
    ("UploadNewCGMs1", {"MeasurementsFolder": folder}, "text"),
    ("ProcessMeasurementSpecifically", {"MeasurementID": 1, "ProcessType": 1}, "text"),
    ("UploadPacientsCGMs", {"MeasurementsFolder": folder}, "empty"),
    ("UploadPacientsCGMs1", {"MeasurementsFolder": folder}, "text"),
    ("GetHolterMeasurementsList", {"Count": 10}, "text"),
    ("GetPatientInfo", {"MeasurementID": 1}, "name"),
    ("GetMeasurementInfo", {"MeasurementID": 1, "Version": 0}, "text"),
    ("AddExpertStatistic", {"str": t}, "empty"),
    ("GetHolterMeasurementsListByObjectName", {"ObjectName": t}, "text"),
    ("SetMeasurementHolterDiagnosys", {"MeasurementID": 1, "Diagnosys": b64(data + "/missing.zip"),
                                       "ExpertName": t, "ExpertSignature": t}, "empty"),
    ("GetObjectMeasurementsList", {"ObjectID": 1}, "text"),
    ("UpdateObjectMeasurementFolder", {"PatientFolder": folder, "TimeID": t}, "empty"),
    ("GetMeasurementObject", {"MID": 1}, "number"),
    ("GetMeasurementDatabaseStatistics", {"Request": t}, "text"),
    ("GetHolterMeasurementsListByObjectName1", {"ObjectName": t, "UserDomains": t}, "text"),
    ("GetObjectMeasurementsList1", {"ObjectID": 1, "UserDomains": t}, "text"),
    ("GetObjectMeasurementsList2", {"ObjectID": 1, "MeasurementType": 1, "UserDomains": t}, "text"),
    ("ProcessMeasurementFragmentFolder", {"MeasurementFragmentFolder": folder}, "fragment"),
    ("Initialize", {}, "empty"),
    ("Finalize", {}, "empty"),
    ("Check", {"Code": 1}, "number"),
    ("GetMeasurementsList", {"InData": t, "UserDomains": t}, "text"),
    ("SetMeasurementDiagnosys1", {"MeasurementID": 1, "Diagnosys": t, "ExpertName": t, "ExpertSignature": t,
                                  "ExpertID": t}, "empty"),
    ("ProcessRequest", {"Request": t}, "text"),
    ("CheckCreateMeasurement", {"ObjectID": 1, "MeasurementType": 1, "MeasurementTimeID": 45000.25,
                                "MeasurementFormat": 1}, "number"),
    ("ProcessMeasurementFragment", {"MeasurementID": 1, "MeasurementFragment": "AAECAw=="}, "text"),
    ("GetObjectMeasurementsList3", {"Params": t}, "text"),
]
# Operations that the installation answers with their result, not a failure.
answered = {"ConvertMeasurementUIDToTimeID", "GetMeasurementObject", "GetPatientInfo", "Initialize", "Finalize",
            "Check"}

s = connect()
send_frame(s, json.dumps({"Type": "Initialize"}).encode())
if reply(s) != "":
    wrong.append("Initialize did not answer the empty reply")
for type_, keys, form in operations:
    request = dict(keys, Type=type_)
    send_frame(s, json.dumps(request).encode())
    text = reply(s)
    failure = re.fullmatch(FAILURE, text)
    if failure:
        message = base64.b64decode(failure.group(1)).decode("utf-8")
        if type_ in answered or not message:
            wrong.append("%s failed: %s" % (type_, message))
    elif not re.fullmatch(FORMS[form], text):
        wrong.append("%s answered %r" % (type_, text))
    if type_ == "Finalize":  # the rest runs on an initialised back-end again
        send_frame(s, b'{"Type": "Initialize"}')
        reply(s)

# An unknown "Type", a frame of length 0, broken texts, then a negative length.
checks = [
    (b'{"Type": "initialize"}', r""),
    (b'{"Type": "Check", "Code": 7}', r'\{"Result": "7"\}'),
    (b"\xff\xfe{}", FAILURE),
    (b'{"Type": ', FAILURE),
    (b'{"Type": "Check", "Code": "seven"}', FAILURE),
    (b"[" * 10000 + b"]" * 10000, FAILURE),
]
for payload, form in checks:
    send_frame(s, payload)
    text = reply(s)
    if not re.fullmatch(form, text):
        wrong.append("%r answered %r" % (payload[:40], text))
s.sendall(struct.pack("<i", 0))
if recv_exact(s, 4) != b"\0\0\0\0":
    wrong.append("a frame of length 0 was not answered with four zero bytes")
s.sendall(struct.pack("<i", -1))
if s.recv(1) != b"":
    wrong.append("a negative length did not close the connection")
s.close()

# A frame above the limit closes its connection; the server serves on.
s = connect()
s.sendall(struct.pack("<i", 0x7FFFFFFF))
if s.recv(1) != b"":
    wrong.append("a frame of 2 GiB was not refused")
s.close()
s = connect()
send_frame(s, b'{"Type": "Check", "Code": 8}')
if reply(s) != '{"Result": "8"}':
    wrong.append("the server did not serve on after a refused frame")
s.close()

for w in wrong:
    print(w)
sys.exit(1 if wrong else 0)
