// The DirectXFile interfaces: reading .x files (text, binary, compressed) through COM-style
// objects. The reader parses the whole source when the enumerator is created; the objects it
// hands out keep the parsed document alive, so data pointers stay valid while any of them lives.
#pragma once

#include "platform/win32/types.h"

typedef DWORD DXFILEFORMAT;
#define DXFILEFORMAT_BINARY 0
#define DXFILEFORMAT_TEXT 1
#define DXFILEFORMAT_COMPRESSED 2

typedef DWORD DXFILELOADOPTIONS;
#define DXFILELOAD_FROMFILE 0x00L
#define DXFILELOAD_FROMRESOURCE 0x01L
#define DXFILELOAD_FROMMEMORY 0x02L
#define DXFILELOAD_FROMSTREAM 0x04L
#define DXFILELOAD_FROMURL 0x08L

typedef struct _DXFILELOADRESOURCE {
  HMODULE hModule;
  LPCSTR lpName;
  LPCSTR lpType;
} DXFILELOADRESOURCE, *LPDXFILELOADRESOURCE;

typedef struct _DXFILELOADMEMORY {
  LPVOID lpMemory;
  DWORD dSize;
} DXFILELOADMEMORY, *LPDXFILELOADMEMORY;

typedef const GUID* LPCGUID;
typedef GUID* LPGUID;

#define DXFILE_OK 0
#define DXFILE_ERRORCODE(n) ((HRESULT)(0x88760000UL | (n)))
#define DXFILEERR_BADOBJECT DXFILE_ERRORCODE(850)
#define DXFILEERR_BADVALUE DXFILE_ERRORCODE(851)
#define DXFILEERR_BADTYPE DXFILE_ERRORCODE(852)
#define DXFILEERR_BADSTREAMHANDLE DXFILE_ERRORCODE(853)
#define DXFILEERR_BADALLOC DXFILE_ERRORCODE(854)
#define DXFILEERR_NOTFOUND DXFILE_ERRORCODE(855)
#define DXFILEERR_NOTDONEYET DXFILE_ERRORCODE(856)
#define DXFILEERR_FILENOTFOUND DXFILE_ERRORCODE(857)
#define DXFILEERR_RESOURCENOTFOUND DXFILE_ERRORCODE(858)
#define DXFILEERR_URLNOTFOUND DXFILE_ERRORCODE(859)
#define DXFILEERR_BADRESOURCE DXFILE_ERRORCODE(860)
#define DXFILEERR_BADFILETYPE DXFILE_ERRORCODE(861)
#define DXFILEERR_BADFILEVERSION DXFILE_ERRORCODE(862)
#define DXFILEERR_BADFILEFLOATSIZE DXFILE_ERRORCODE(863)
#define DXFILEERR_BADFILECOMPRESSIONTYPE DXFILE_ERRORCODE(864)
#define DXFILEERR_BADFILE DXFILE_ERRORCODE(865)
#define DXFILEERR_PARSEERROR DXFILE_ERRORCODE(866)
#define DXFILEERR_NOTEMPLATE DXFILE_ERRORCODE(867)
#define DXFILEERR_BADARRAYSIZE DXFILE_ERRORCODE(868)
#define DXFILEERR_BADDATAREFERENCE DXFILE_ERRORCODE(869)
#define DXFILEERR_INTERNALERROR DXFILE_ERRORCODE(870)
#define DXFILEERR_NOMOREOBJECTS DXFILE_ERRORCODE(871)
#define DXFILEERR_BADINTRINSICS DXFILE_ERRORCODE(872)
#define DXFILEERR_NOMORESTREAMHANDLES DXFILE_ERRORCODE(873)
#define DXFILEERR_NOMOREDATA DXFILE_ERRORCODE(874)
#define DXFILEERR_BADCACHEFILE DXFILE_ERRORCODE(875)
#define DXFILEERR_NOINTERNET DXFILE_ERRORCODE(876)

struct IDirectXFile;
struct IDirectXFileEnumObject;
struct IDirectXFileSaveObject;
struct IDirectXFileObject;
struct IDirectXFileData;
struct IDirectXFileDataReference;
struct IDirectXFileBinary;
typedef IDirectXFile* LPDIRECTXFILE;
typedef IDirectXFileEnumObject* LPDIRECTXFILEENUMOBJECT;
typedef IDirectXFileSaveObject* LPDIRECTXFILESAVEOBJECT;
typedef IDirectXFileObject* LPDIRECTXFILEOBJECT;
typedef IDirectXFileData* LPDIRECTXFILEDATA;
typedef IDirectXFileDataReference* LPDIRECTXFILEDATAREFERENCE;
typedef IDirectXFileBinary* LPDIRECTXFILEBINARY;

extern const IID IID_IDirectXFile;
extern const IID IID_IDirectXFileEnumObject;
extern const IID IID_IDirectXFileSaveObject;
extern const IID IID_IDirectXFileObject;
extern const IID IID_IDirectXFileData;
extern const IID IID_IDirectXFileDataReference;
extern const IID IID_IDirectXFileBinary;

struct IDirectXFile : IUnknown {
  // source: a file name (FROMFILE), a DXFILELOADRESOURCE (FROMRESOURCE) or a DXFILELOADMEMORY
  // (FROMMEMORY). Malformed input fails here with a DXFILEERR_ code.
  virtual HRESULT CreateEnumObject(LPVOID source, DXFILELOADOPTIONS options, LPDIRECTXFILEENUMOBJECT* enumObject) = 0;
  // Writing .x files is not supported: always DXFILEERR_NOTDONEYET.
  virtual HRESULT CreateSaveObject(LPCSTR fileName, DXFILEFORMAT format, LPDIRECTXFILESAVEOBJECT* saveObject) = 0;
  // data: a .x file (text, binary or compressed) holding template declarations.
  virtual HRESULT RegisterTemplates(LPVOID data, DWORD size) = 0;
};

struct IDirectXFileEnumObject : IUnknown {
  // Top-level data objects in file order; DXFILEERR_NOMOREOBJECTS after the last.
  virtual HRESULT GetNextDataObject(LPDIRECTXFILEDATA* data) = 0;
  virtual HRESULT GetDataObjectById(REFGUID id, LPDIRECTXFILEDATA* data) = 0;
  virtual HRESULT GetDataObjectByName(LPCSTR name, LPDIRECTXFILEDATA* data) = 0;
};

struct IDirectXFileSaveObject : IUnknown {};

struct IDirectXFileObject : IUnknown {
  // name null: *length receives the size needed (terminator included). A buffer too small:
  // DXFILEERR_BADVALUE. An unnamed object yields the empty text.
  virtual HRESULT GetName(LPSTR name, LPDWORD length) = 0;
  // The object's GUID, or all zeros when it has none.
  virtual HRESULT GetId(LPGUID id) = 0;
};

struct IDirectXFileData : IDirectXFileObject {
  // member null: the whole object's data laid out as its template says (no padding, arrays
  // inline, STRING members as char* pointers). Otherwise the data of that top-level member.
  virtual HRESULT GetData(LPCSTR member, DWORD* size, void** data) = 0;
  virtual HRESULT GetType(const GUID** type) = 0;
  // Nested objects in file order (data objects and references); DXFILEERR_NOMOREOBJECTS at end.
  virtual HRESULT GetNextObject(LPDIRECTXFILEOBJECT* child) = 0;
  virtual HRESULT AddDataObject(LPDIRECTXFILEDATA data) = 0;
  virtual HRESULT AddDataReference(LPCSTR reference, const GUID* referenceId) = 0;
  virtual HRESULT AddBinaryObject(LPCSTR name, const GUID* id, LPCSTR mimeType, LPVOID data, DWORD size) = 0;
};

struct IDirectXFileDataReference : IDirectXFileObject {
  // The data object the reference names (by GUID when it gives one, else by name).
  virtual HRESULT Resolve(LPDIRECTXFILEDATA* data) = 0;
};

struct IDirectXFileBinary : IDirectXFileObject {
  virtual HRESULT GetSize(DWORD* size) = 0;
  virtual HRESULT GetMimeType(LPCSTR* mimeType) = 0;
  virtual HRESULT Read(LPVOID data, DWORD size, LPDWORD read) = 0;
};

HRESULT DirectXFileCreate(LPDIRECTXFILE* directXFile);

// The standard templates of the .x format (ours are in text form) and their size in bytes.
extern const unsigned char D3DRM_XTEMPLATES[];
extern const DWORD D3DRM_XTEMPLATE_BYTES;

// GUIDs of the standard templates.
extern const GUID TID_D3DRMInfo;
extern const GUID TID_D3DRMMesh;
extern const GUID TID_D3DRMVector;
extern const GUID TID_D3DRMMeshFace;
extern const GUID TID_D3DRMMaterial;
extern const GUID TID_D3DRMMaterialArray;
extern const GUID TID_D3DRMFrame;
extern const GUID TID_D3DRMFrameTransformMatrix;
extern const GUID TID_D3DRMMeshMaterialList;
extern const GUID TID_D3DRMMeshTextureCoords;
extern const GUID TID_D3DRMMeshNormals;
extern const GUID TID_D3DRMCoords2d;
extern const GUID TID_D3DRMMatrix4x4;
extern const GUID TID_D3DRMAnimation;
extern const GUID TID_D3DRMAnimationSet;
extern const GUID TID_D3DRMAnimationKey;
extern const GUID TID_D3DRMFloatKeys;
extern const GUID TID_D3DRMMaterialAmbientColor;
extern const GUID TID_D3DRMMaterialDiffuseColor;
extern const GUID TID_D3DRMMaterialSpecularColor;
extern const GUID TID_D3DRMMaterialEmissiveColor;
extern const GUID TID_D3DRMMaterialPower;
extern const GUID TID_D3DRMColorRGBA;
extern const GUID TID_D3DRMColorRGB;
extern const GUID TID_D3DRMGuid;
extern const GUID TID_D3DRMTextureFilename;
extern const GUID TID_D3DRMTextureReference;
extern const GUID TID_D3DRMIndexedColor;
extern const GUID TID_D3DRMMeshVertexColors;
extern const GUID TID_D3DRMMaterialWrap;
extern const GUID TID_D3DRMBoolean;
extern const GUID TID_D3DRMMeshFaceWraps;
extern const GUID TID_D3DRMBoolean2d;
extern const GUID TID_D3DRMTimedFloatKeys;
extern const GUID TID_D3DRMAnimationOptions;
extern const GUID TID_D3DRMFramePosition;
extern const GUID TID_D3DRMFrameVelocity;
extern const GUID TID_D3DRMFrameRotation;
extern const GUID TID_D3DRMLight;
extern const GUID TID_D3DRMCamera;
extern const GUID TID_D3DRMAppData;
extern const GUID TID_D3DRMLightUmbra;
extern const GUID TID_D3DRMLightRange;
extern const GUID TID_D3DRMLightPenumbra;
extern const GUID TID_D3DRMLightAttenuation;
extern const GUID TID_D3DRMInlineData;
extern const GUID TID_D3DRMUrl;
extern const GUID TID_D3DRMProgressiveMesh;
extern const GUID TID_D3DRMExternalVisual;
extern const GUID TID_D3DRMStringProperty;
extern const GUID TID_D3DRMPropertyBag;
extern const GUID TID_D3DRMRightHanded;
// Templates of the skinned-mesh extension.
extern const GUID DXFILEOBJ_XSkinMeshHeader;
extern const GUID DXFILEOBJ_VertexDuplicationIndices;
extern const GUID DXFILEOBJ_FaceAdjacency;
extern const GUID DXFILEOBJ_SkinWeights;
extern const GUID DXFILEOBJ_FVFData;
extern const GUID DXFILEOBJ_VertexElement;
extern const GUID DXFILEOBJ_DeclData;
extern const GUID DXFILEOBJ_EffectInstance;
extern const GUID DXFILEOBJ_AnimTicksPerSecond;
