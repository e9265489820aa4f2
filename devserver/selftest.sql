-- Checks of the CorvaneDb stand-in's own behaviour, run by ./selftest.
-- Each block raises on the first wrong result.

\set ON_ERROR_STOP on
\set QUIET on
\o /dev/null
SET client_min_messages = warning;

CREATE FUNCTION pg_temp.expect_error(statement text, message_like text) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
    BEGIN
        EXECUTE statement;
    EXCEPTION WHEN OTHERS THEN
        IF SQLERRM NOT LIKE message_like THEN
            RAISE EXCEPTION 'expected error like "%" from %, got "%"', message_like, statement, SQLERRM;
        END IF;
        RETURN;
    END;
    RAISE EXCEPTION 'expected an error like "%" from %', message_like, statement;
END $$;

CREATE FUNCTION pg_temp.check(ok boolean, what text) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
    IF ok IS NOT TRUE THEN
        RAISE EXCEPTION 'check failed: %', what;
    END IF;
END $$;

-- Comparisons ignore case, also against parameters typed text or varchar.
SELECT dev_reset();
SELECT dev_add_subscriber('jsmith', 'John', 'Smith', 'John Smith', '1234');
SELECT dev_add_subscriber('mobrien', 'Mary', 'O''Brien', 'Mary O''Brien', '1235');
SELECT dev_add_subscriber('zmuller', 'Zoë', 'Müller', 'Zoë Müller', '1236');
PREPARE by_alias(varchar) AS SELECT count(*) FROM vw_Subscriber WHERE Alias = $1;
PREPARE by_last(text) AS SELECT count(*) FROM vw_Subscriber WHERE LastName LIKE $1;
PREPARE by_name_cast(text) AS SELECT count(*) FROM vw_Subscriber WHERE DisplayName = CAST($1 AS varchar(64));
DO $$
DECLARE
    n integer;
BEGIN
    EXECUTE 'EXECUTE by_alias(''JSMITH'')' INTO n;       PERFORM pg_temp.check(n = 1, '= varchar');
    EXECUTE 'EXECUTE by_last(''o''''b%'')' INTO n;       PERFORM pg_temp.check(n = 1, 'LIKE text with apostrophe');
    EXECUTE 'EXECUTE by_last(''MÜL%'')' INTO n;          PERFORM pg_temp.check(n = 1, 'LIKE beyond ASCII');
    EXECUTE 'EXECUTE by_name_cast(''john SMITH'')' INTO n; PERFORM pg_temp.check(n = 1, '= CAST(AS varchar)');
    PERFORM pg_temp.check((SELECT count(*) FROM vw_Subscriber WHERE 'JOHN SMITH'::text = DisplayName) = 1, 'text = citext');
    PERFORM pg_temp.check((SELECT count(*) FROM vw_Subscriber WHERE LastName <> 'SMITH'::text) = 2, 'citext <> text');
    PERFORM pg_temp.check((SELECT count(*) FROM vw_Subscriber WHERE Alias LIKE 'j\_%') = 0, 'escaped _');
END $$;

-- csp_DistributionListCreate and its refusals; the call record.
SELECT dev_reset();
SELECT dev_add_subscriber('admin', 'System', 'Administrator', 'System Administrator', '1000');
DO $$
DECLARE
    admin uuid := (SELECT SubscriberObjectID FROM vw_Subscriber WHERE Alias = 'admin');
    l record;
    c record;
BEGIN
    PERFORM csp_DistributionListCreate('Sales_North', 'Sales North', admin, 0);
    SELECT * INTO l FROM vw_DistributionList;
    PERFORM pg_temp.check(l.alias = 'Sales_North' AND l.systemdlistobjectid IS NOT NULL
                          AND l.directoryid IS NOT NULL, 'created list has ids');
    SELECT * INTO c FROM dev_calls;
    PERFORM pg_temp.check(c.procedure = 'csp_DistributionListCreate'
        AND c.args = jsonb_build_object('@Alias', 'Sales_North', '@DisplayName', 'Sales North',
                '@AdministratorObjectID', admin::text, '@Undeletable', '0', '@DirectorySync', '0',
                '@DirectorySyncFlags', '0', '@DirectorySyncTicket', NULL), 'call record: ' || c.args::text);

    PERFORM pg_temp.expect_error(format('SELECT csp_DistributionListCreate(%L, %L, %L, 0)', 'SALES_NORTH', 'x', admin),
                                 'A distribution list with the alias ''SALES_NORTH'' already exists.');
    PERFORM pg_temp.expect_error(format('SELECT csp_DistributionListCreate(%L, %L, %L, 0)', '  ', 'x', admin),
                                 '%must not be empty%');
    PERFORM pg_temp.expect_error(format('SELECT csp_DistributionListCreate(%L, %L, %L, 0)', 'Other', 'x', gen_random_uuid()),
                                 'The administrator % is not a known subscriber.');
    PERFORM pg_temp.expect_error(format('SELECT csp_DistributionListCreate(NULL, %L, %L, 0)', 'x', admin),
                                 'Procedure csp_DistributionListCreate expects parameter @Alias, which was not supplied.');
    PERFORM pg_temp.check((SELECT count(*) FROM dev_calls) = 1 AND (SELECT count(*) FROM vw_DistributionList) = 1,
                          'refused calls leave neither a list nor a record');
END $$;

-- Tickets in the three sync modes; the mixed-case names forward.
SELECT dev_reset();
DO $$
DECLARE
    admin uuid := dev_add_subscriber('admin', 'System', 'Administrator', 'System Administrator', '1000');
    t1 uuid := gen_random_uuid();
    t2 uuid := gen_random_uuid();
    t3 uuid := gen_random_uuid();
BEGIN
    PERFORM csp_DistributionListCreate('L1', 'L1', admin, 0, 1, 4, t1);
    PERFORM pg_temp.check((SELECT result IS NULL AND Flags = 4 FROM vw_DirectorySyncTicket WHERE Ticket = t1), 'pending ticket');
    PERFORM pg_temp.expect_error(format('SELECT csp_DistributionListCreate(%L, %L, %L, 0, 1, 0, %L)', 'L9', 'L9', admin, t1),
                                 'Directory sync ticket % is already in use.');
    UPDATE dev_control SET sync_mode = 'instant', sync_result = 3;
    PERFORM "csp_DistributionListCreate"('L2', 'L2', admin, 0, 1, 0, t2);
    PERFORM pg_temp.check((SELECT result = 3 FROM vw_DirectorySyncTicket WHERE Ticket = t2), 'instant ticket');
    UPDATE dev_control SET sync_mode = 'none';
    PERFORM csp_DistributionListCreate('L3', 'L3', admin, 0, 1, 0, t3);
    PERFORM csp_DistributionListCreate('L4', 'L4', admin, 0, 0, 0, gen_random_uuid());
    PERFORM pg_temp.check((SELECT count(*) FROM vw_DirectorySyncTicket) = 2, 'no ticket in mode none or without sync');
    PERFORM pg_temp.check(dev_complete_tickets() = 1, 'dev_complete_tickets');
    PERFORM sp_DeleteDirectorySyncTicket(t1);
    PERFORM pg_temp.check(NOT EXISTS (SELECT 1 FROM vw_DirectorySyncTicket WHERE Ticket = t1), 'ticket deleted');
    PERFORM pg_temp.check((SELECT count(*) FROM dev_calls) = 5, 'calls through the mixed-case names are recorded once');
END $$;

-- Members, deletion, undeletable lists.
SELECT dev_reset();
DO $$
DECLARE
    s1 uuid := dev_add_subscriber('jsmith', 'John', 'Smith', 'John Smith', '1234', directory_id => 'DIR-JS');
    s2 uuid := dev_add_subscriber('nodir', 'No', 'Dir', 'No Dir', '1235', directory_id => NULL, with_call_handler => false);
    l1 uuid := dev_add_list('Sales', 'Sales', directory_id => 'DIR-SALES');
    l2 uuid := dev_add_list('Fixed', 'Fixed', undeletable => true);
BEGIN
    PERFORM dev_add_list('Orphan', 'Orphan', directory_id => NULL, object_id => NULL);
    PERFORM pg_temp.check((SELECT count(*) FROM vw_DistributionList WHERE SystemDListObjectID IS NULL AND DirectoryID IS NULL) = 1,
                          'list without ids');
    PERFORM pg_temp.check((SELECT count(*) FROM vw_Subscriber s JOIN vw_CallHandler c USING (CallHandlerObjectId)) = 1
                          AND (SELECT CallHandlerObjectId IS NOT NULL FROM vw_Subscriber WHERE Alias = 'nodir'),
                          'subscriber without call handler keeps a dangling id');

    PERFORM csp_SystemDListMemberCreate(l1, NULL, s1, 'dir-js');
    PERFORM csp_SystemDListMemberCreate(NULL, 'DIR-SALES', s2, NULL);
    PERFORM pg_temp.check((SELECT array_agg(DirectoryID::text ORDER BY DirectoryID) FROM vw_SystemDListMember WHERE ParentAlias = 'SALES')
                          = ARRAY['DIR-JS', NULL], 'members by object id and by directory id');
    PERFORM pg_temp.expect_error(format('SELECT csp_SystemDListMemberCreate(%L, NULL, %L, NULL)', l1, s1),
                                 'The subscriber ''jsmith'' is already a member of the distribution list ''Sales''.');
    PERFORM pg_temp.expect_error(format('SELECT csp_SystemDListMemberCreate(%L, NULL, %L, NULL)', gen_random_uuid(), s1),
                                 'The distribution list % does not exist.');
    PERFORM pg_temp.expect_error(format('SELECT csp_SystemDListMemberCreate(%L, NULL, %L, NULL)', l2, gen_random_uuid()),
                                 'The subscriber % does not exist.');
    PERFORM pg_temp.expect_error(format('SELECT csp_SystemDListMemberCreate(%L, NULL, %L, %L)', l2, s1, 'DIR-OTHER'),
                                 '%does not have the directory id ''DIR-OTHER''.');

    PERFORM pg_temp.expect_error(format('SELECT csp_DistributionListDelete(%L)', l2), 'The distribution list ''Fixed'' cannot be deleted.');
    PERFORM pg_temp.expect_error(format('SELECT csp_DistributionListDelete(%L)', gen_random_uuid()), 'The distribution list % does not exist.');
    PERFORM csp_DistributionListDelete(l1);
    PERFORM pg_temp.check(NOT EXISTS (SELECT 1 FROM vw_DistributionList WHERE Alias = 'Sales')
                          AND NOT EXISTS (SELECT 1 FROM vw_SystemDListMember), 'delete takes the members along');
END $$;

-- Failure control, and dev_reset restoring it.
SELECT dev_reset();
DO $$
DECLARE
    admin uuid := dev_add_subscriber('admin', 'System', 'Administrator', 'System Administrator', '1000');
BEGIN
    UPDATE dev_control SET fail_procedure = 'CSP_DISTRIBUTIONLISTCREATE', fail_message = 'The server is busy.';
    PERFORM pg_temp.expect_error(format('SELECT csp_DistributionListCreate(%L, %L, %L, 0)', 'A', 'A', admin), 'The server is busy.');
    PERFORM sp_DeleteDirectorySyncTicket(gen_random_uuid());
    UPDATE dev_control SET fail_procedure = '*', fail_message = NULL;
    PERFORM pg_temp.expect_error(format('SELECT sp_DeleteDirectorySyncTicket(%L)', gen_random_uuid()), 'sp_DeleteDirectorySyncTicket failed.');
    PERFORM pg_temp.check((SELECT array_agg(procedure) FROM dev_calls) = ARRAY['sp_DeleteDirectorySyncTicket'], 'only the call that ran is recorded');
    PERFORM dev_reset();
    PERFORM pg_temp.check((SELECT fail_procedure IS NULL AND sync_mode = 'pending' AND sync_result = 0 FROM dev_control)
                          AND NOT EXISTS (SELECT 1 FROM dev_calls) AND NOT EXISTS (SELECT 1 FROM vw_Subscriber), 'dev_reset');
    PERFORM dev_add_subscriber('admin', 'System', 'Administrator', 'System Administrator', '1000');
    PERFORM csp_DistributionListCreate('A', 'A', (SELECT SubscriberObjectID FROM vw_Subscriber), 0);
    PERFORM pg_temp.check((SELECT id FROM dev_calls) = 1, 'dev_reset restarts the call numbers');
END $$;

-- Generated data: exact sizes, deterministic, members only with a DirectoryID.
DO $$
DECLARE
    first_run text;
BEGIN
    PERFORM dev_generate(2000, 300, 700);
    PERFORM pg_temp.check((SELECT count(*) FROM vw_Subscriber) = 2000 AND (SELECT count(*) FROM vw_DistributionList) = 300
                          AND (SELECT count(*) FROM vw_SystemDListMember WHERE ParentAlias = 'Bench_Big_List') = 700,
                          'dev_generate sizes');
    PERFORM pg_temp.check((SELECT count(DISTINCT Alias) FROM vw_Subscriber) = 2000
                          AND (SELECT count(DISTINCT DtmfAccessId) FROM vw_CallHandler) = (SELECT count(*) FROM vw_CallHandler),
                          'unique aliases and extensions');
    PERFORM pg_temp.check(NOT EXISTS (SELECT 1 FROM vw_SystemDListMember WHERE DirectoryID IS NULL), 'members have a DirectoryID');
    first_run := (SELECT md5(string_agg(s::text, ',' ORDER BY s.SubscriberObjectID)) FROM vw_Subscriber s);
    PERFORM dev_generate(2000, 300, 700);
    PERFORM pg_temp.check(first_run = (SELECT md5(string_agg(s::text, ',' ORDER BY s.SubscriberObjectID)) FROM vw_Subscriber s),
                          'dev_generate is deterministic');

    PERFORM dev_load_demo();
    PERFORM pg_temp.check((SELECT count(*) FROM vw_Subscriber WHERE DisplayName LIKE '%\%%') >= 1
                          AND (SELECT count(*) FROM vw_Subscriber WHERE LastName LIKE '%''%') > 10
                          AND (SELECT count(*) FROM vw_Subscriber WHERE LastName LIKE '% %') > 10
                          AND (SELECT count(*) FROM vw_Subscriber WHERE Alias LIKE '%\_%') > 10
                          AND (SELECT count(*) FROM vw_Subscriber WHERE DirectoryID IS NULL) > 10
                          AND (SELECT count(DISTINCT SubscriberType) FROM vw_Subscriber) = 5
                          AND (SELECT count(*) FROM vw_Subscriber s
                                WHERE NOT EXISTS (SELECT 1 FROM vw_CallHandler c WHERE c.CallHandlerObjectId = s.CallHandlerObjectId)) > 10
                          AND (SELECT count(*) FROM vw_DistributionList WHERE DirectoryID IS NULL) > 5,
                          'demo data has the awkward cases');
END $$;

SELECT dev_reset();
\echo selftest.sql: ok
