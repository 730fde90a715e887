"""GeoTIFF keys of a page, decoded from its tags: the GeoKeyDirectory by key name, the model
tie points, scales and transformation, and GDAL's nodata and metadata."""

import numpy as np

__all__ = ["decode", "GEO_KEYS"]

# Key names of the GeoTIFF standard, by number.
GEO_KEYS = {
    1024: "GTModelTypeGeoKey", 1025: "GTRasterTypeGeoKey", 1026: "GTCitationGeoKey",
    2048: "GeographicTypeGeoKey", 2049: "GeogCitationGeoKey", 2050: "GeogGeodeticDatumGeoKey",
    2051: "GeogPrimeMeridianGeoKey", 2052: "GeogLinearUnitsGeoKey", 2053: "GeogLinearUnitSizeGeoKey",
    2054: "GeogAngularUnitsGeoKey", 2055: "GeogAngularUnitsSizeGeoKey", 2056: "GeogEllipsoidGeoKey",
    2057: "GeogSemiMajorAxisGeoKey", 2058: "GeogSemiMinorAxisGeoKey", 2059: "GeogInvFlatteningGeoKey",
    2060: "GeogAzimuthUnitsGeoKey", 2061: "GeogPrimeMeridianLongGeoKey", 2062: "GeogTOWGS84GeoKey",
    3059: "ProjLinearUnitsInterpCorrectGeoKey", 3072: "ProjectedCSTypeGeoKey", 3073: "PCSCitationGeoKey",
    3074: "ProjectionGeoKey", 3075: "ProjCoordTransGeoKey", 3076: "ProjLinearUnitsGeoKey",
    3077: "ProjLinearUnitSizeGeoKey", 3078: "ProjStdParallel1GeoKey", 3079: "ProjStdParallel2GeoKey",
    3080: "ProjNatOriginLongGeoKey", 3081: "ProjNatOriginLatGeoKey", 3082: "ProjFalseEastingGeoKey",
    3083: "ProjFalseNorthingGeoKey", 3084: "ProjFalseOriginLongGeoKey", 3085: "ProjFalseOriginLatGeoKey",
    3086: "ProjFalseOriginEastingGeoKey", 3087: "ProjFalseOriginNorthingGeoKey",
    3088: "ProjCenterLongGeoKey", 3089: "ProjCenterLatGeoKey", 3090: "ProjCenterEastingGeoKey",
    3091: "ProjCenterNorthingGeoKey", 3092: "ProjScaleAtNatOriginGeoKey", 3093: "ProjScaleAtCenterGeoKey",
    3094: "ProjAzimuthAngleGeoKey", 3095: "ProjStraightVertPoleLongGeoKey",
    3096: "ProjRectifiedGridAngleGeoKey", 4096: "VerticalCSTypeGeoKey", 4097: "VerticalCitationGeoKey",
    4098: "VerticalDatumGeoKey", 4099: "VerticalUnitsGeoKey",
}

_DIRECTORY, _DOUBLES, _ASCII = 34735, 34736, 34737
_PIXEL_SCALE, _TIEPOINT, _TRANSFORMATION, _INTERGRAPH = 33550, 33922, 34264, 33920
_GDAL_METADATA, _GDAL_NODATA = 42112, 42113


def _values(value):
    """A tag value as a flat list (a scalar is one value)."""
    if isinstance(value, (str, bytes)):
        return value
    return np.asarray(value).ravel().tolist()


def decode(tags):
    """The GeoTIFF dict of a page's ``TiffTags``, or None without a GeoKeyDirectory.

    Malformed directories give the keys that could be read: a key pointing past the end of its
    values tag, or at a tag that is missing, is left out.
    """
    if _DIRECTORY not in tags:
        return None
    directory = [int(v) for v in _values(tags[_DIRECTORY])]
    if len(directory) < 4 or directory[0] != 1:
        return {}
    result = {"KeyDirectoryVersion": directory[0], "KeyRevision": directory[1], "KeyRevisionMinor": directory[2]}
    for i in range(directory[3]):
        entry = directory[4 + 4 * i:8 + 4 * i]
        if len(entry) < 4:
            break
        key, location, count, offset = entry
        if location == 0:
            value = offset
        else:
            if location not in tags:
                continue
            source = tags[location]
            if location == _ASCII and isinstance(source, str):
                value = source[offset:offset + count]
                if count > 1 and value.endswith("|"):
                    value = value[:-1]
            else:
                source = _values(source)
                if offset + count > len(source):
                    continue
                value = source[offset:offset + count]
                value = value if count > 1 else value[0]
        result[GEO_KEYS.get(key, key)] = value
    if _INTERGRAPH in tags:
        value = _values(tags[_INTERGRAPH])
        result["IntergraphMatrix"] = np.reshape(value, (4, 4)).tolist() if len(value) == 16 else value
    if _PIXEL_SCALE in tags:
        result["ModelPixelScale"] = _values(tags[_PIXEL_SCALE])
    if _TIEPOINT in tags:
        result["ModelTiepoint"] = np.reshape(_values(tags[_TIEPOINT]), (-1, 6)).squeeze().tolist()
    if _TRANSFORMATION in tags:
        result["ModelTransformation"] = np.reshape(_values(tags[_TRANSFORMATION]), (4, 4)).tolist()
    if _GDAL_NODATA in tags:
        result["GDAL_NODATA"] = _text(tags[_GDAL_NODATA])
    if _GDAL_METADATA in tags:
        result["GDAL_METADATA"] = _text(tags[_GDAL_METADATA])
    return result


def _text(value):
    if isinstance(value, bytes):
        value = value.decode("utf-8", "replace")
    return value.rstrip("\0") if isinstance(value, str) else value
