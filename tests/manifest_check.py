"""What a launcher's application manifest must declare, read as XML: each
element and value, and nothing else. Standard library only, for the image
checks and the stamping tests alike."""
import xml.etree.ElementTree as ET

ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
COMPATIBILITY = "urn:schemas-microsoft-com:compatibility.v1"
SETTINGS_2005 = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"
SETTINGS_2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings"
WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
COMMON_CONTROLS = {"type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
                   "processorArchitecture": "*", "publicKeyToken": "6595b64144ccf1df", "language": "*"}


def _tag(namespace, name):
    return "{%s}%s" % (namespace, name)


# Every element, by path from the root, with its attributes and text.
def _expected(level):
    return {
        ("assembly",): ({"manifestVersion": "1.0"}, ""),
        ("assembly", "trustInfo"): ({}, ""),
        ("assembly", "trustInfo", "security"): ({}, ""),
        ("assembly", "trustInfo", "security", "requestedPrivileges"): ({}, ""),
        ("assembly", "trustInfo", "security", "requestedPrivileges", "requestedExecutionLevel"):
            ({"level": level, "uiAccess": "false"}, ""),
        ("assembly", "compatibility"): ({}, ""),
        ("assembly", "compatibility", "application"): ({}, ""),
        ("assembly", "compatibility", "application", "supportedOS"): ({"Id": WINDOWS_10_AND_11}, ""),
        ("assembly", "application"): ({}, ""),
        ("assembly", "application", "windowsSettings"): ({}, ""),
        ("assembly", "application", "windowsSettings", "dpiAware"): ({}, "true/pm"),
        ("assembly", "application", "windowsSettings", "dpiAwareness"): ({}, "PerMonitorV2, PerMonitor"),
        ("assembly", "dependency"): ({}, ""),
        ("assembly", "dependency", "dependentAssembly"): ({}, ""),
        ("assembly", "dependency", "dependentAssembly", "assemblyIdentity"): (COMMON_CONTROLS, ""),
    }


# The namespace each element is in.
_NAMESPACES = {
    "assembly": ASM_V1, "trustInfo": ASM_V3, "security": ASM_V3, "requestedPrivileges": ASM_V3,
    "requestedExecutionLevel": ASM_V3, "compatibility": COMPATIBILITY, "supportedOS": COMPATIBILITY,
    "windowsSettings": ASM_V3, "dpiAware": SETTINGS_2005, "dpiAwareness": SETTINGS_2016,
    "dependency": ASM_V1, "dependentAssembly": ASM_V1, "assemblyIdentity": ASM_V1,
}


def manifest_problems(data, level):
    """What is wrong with the manifest bytes `data` for an execution level:
    an empty list when it declares exactly what it must."""
    if data.startswith(b"\xef\xbb\xbf"):
        return ["the manifest starts with a byte-order mark"]
    try:
        data.decode("utf-8")
        root = ET.fromstring(data)
    except (UnicodeDecodeError, ET.ParseError) as error:
        return ["the manifest is not well-formed UTF-8 XML: {}".format(error)]
    if not data.startswith(b'<?xml version="1.0" encoding="UTF-8"'):
        return ["the manifest does not declare itself UTF-8"]
    found = {}
    problems = []

    def walk(element, path):
        namespace, _, name = element.tag[1:].partition("}")
        path = path + (name,)
        # The application element is asm.v3's under the assembly and the
        # compatibility namespace's under compatibility.
        expected_namespace = COMPATIBILITY if path[-2:] == ("compatibility", "application") else \
            ASM_V3 if path == ("assembly", "application") else _NAMESPACES.get(name)
        if element.tag != _tag(expected_namespace or namespace, name) or expected_namespace is None:
            problems.append("{} is in namespace {}".format("/".join(path), namespace))
        if path in found:
            problems.append("{} is there twice".format("/".join(path)))
        found[path] = (dict(element.attrib), (element.text or "").strip())
        for child in element:
            walk(child, path)

    walk(root, ())
    expected = _expected(level)
    for path in sorted(set(found) | set(expected)):
        if path not in expected:
            problems.append("{} is not asked for".format("/".join(path)))
        elif path not in found:
            problems.append("{} is missing".format("/".join(path)))
        elif found[path] != expected[path]:
            problems.append("{} is {}, not {}".format("/".join(path), found[path], expected[path]))
    return problems
